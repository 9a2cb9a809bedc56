"""examples/plot_ramp.py runs without a display and draws a picture."""

import os
import subprocess
import sys

import matplotlib.image

from conftest import SOURCE_DIR


def test_plot_ramp(tmp_path):
    out = tmp_path / "ramp.png"
    env = dict(os.environ, MPLBACKEND="Agg")
    env.pop("DISPLAY", None)
    p = subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "examples", "plot_ramp.py"),
                        str(out)], env=env, capture_output=True, text=True, cwd=tmp_path)
    assert p.returncode == 0, p.stderr
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    image = matplotlib.image.imread(str(out))
    assert image.shape[:2] == (700, 1000)
    # Not a blank canvas: the curves and the band are drawn.
    assert image[..., :3].std() > 0.05
    assert "largest deviation 0.000166" in p.stdout
