"""travok.read_file(): the program's reader, its units and its refusals."""

import io

import numpy as np
import pytest
import travok

from conftest import EXAMPLE, write_file


def test_example_file():
    f = travok.read_file(EXAMPLE)
    assert (f.lower, f.upper, f.si) == (-90.0, 90.0, False)
    # The example's records, lines 4 to 14, in the file's order C, B, A.
    assert list(f.records["line"]) == list(range(4, 15))
    assert tuple(f.records[0]) == (4, 0.0, 0.05, 0.0, 0.0, 2000.0)
    assert tuple(f.records[-1]) == (14, 2.2, 2.25, -5.0, 200.0, -2000.0)


def test_records_agree_with_the_conversion():
    f = travok.read_file(EXAMPLE)
    c = travok.convert(EXAMPLE)
    for name in ("line", "t_min", "t_max", "C", "B", "A"):
        assert np.array_equal(f.records[name], c.records[name])


def test_microsecond_units(tmp_path):
    records = ["[100000, 350000, 5, 2e-4, 3e-9] w", "[0,1000,-1,0,0]"]
    plain = write_file(tmp_path / "a.txt", -1, 1, records)
    marked = write_file(tmp_path / "a-nonsi.txt", -1, 1, records)
    seconds = travok.read_file(plain)
    assert not seconds.si and seconds.records[0]["t_max"] == 350000
    for f in (travok.read_file(plain, si=True), travok.read_file(marked)):
        assert f.si
        # Times / 1e6, B * 1e6, A * 1e12; C and the bounds stay.
        assert tuple(f.records[0])[1:] == pytest.approx((0.1, 0.35, 5.0, 200.0, 3000.0))
        assert (f.lower, f.upper) == (-1.0, 1.0)
    assert not travok.read_file(marked, si=False).si


def test_stream_of_words(tmp_path):
    """Blanks before the numbers and line breaks between the words are the
    reader's business; the last record may end at its bracket."""
    path = tmp_path / "w.txt"
    path.write_text("Lower bound : -5\nUpper\tbound :   5\n  desc\n"
                    "[0,\t0.01, 1,2,3]\nfirst [0.01,0.02,4,5,6]")
    f = travok.read_file(path)
    assert f.upper == 5.0
    assert [tuple(r)[1:] for r in f.records] == [(0, 0.01, 1, 2, 3), (0.01, 0.02, 4, 5, 6)]


def test_header_of_another_form(tmp_path):
    path = tmp_path / "h.txt"
    path.write_text("Lower bound -5\nUpper bound : 5\nw\n[0,0.01,0,0,0]\n")
    with pytest.raises(travok.InputError) as caught:
        travok.read_file(path)
    assert "line 1" in str(caught.value)
    assert caught.value.partial is None


def test_text_that_is_not_a_record(tmp_path):
    path = write_file(tmp_path / "n.txt", -5, 5, ["[0,0.01,0,0,0] a", "[0,0.02,0,0,0] b",
                                                   "(0,0.03,0,0,0) c", "[0,0.04,0,0,0] d"])
    with pytest.raises(travok.InputError) as caught:
        travok.read_file(path)
    assert list(caught.value.partial.records["line"]) == [4, 5]


def test_files_that_cannot_be_read(tmp_path):
    with pytest.raises(FileNotFoundError):
        travok.read_file(tmp_path / "absent.txt")
    with pytest.raises(IsADirectoryError):
        travok.read_file(tmp_path)


# Records after the header's three lines; the file's line where the text
# stops being a record, the message naming it (what the record format has
# there, the line's text), and the records read before it, counted one a
# line from 4 as the program counts them.
BAD_LINES = [
    (["[0,0.01,0,0,0] a", "[0.1,0.2,1,0 0] b"], 5,
     "line 5: not a record: expected ',' after the 4th number: [0.1,0.2,1,0 0] b", [4]),
    # Blank lines are lines of the file, not records.
    (["[0,0.01,0,0,0] a", "", "", "[0,0.02,0,0 ,0] b"], 7,
     "line 7: not a record: expected ',' after the 4th number: [0,0.02,0,0 ,0] b", [4]),
    (["# the rise", "[0,0.01,0,0,0] a"], 4,
     "line 4: not a record: expected '[' to open a record: # the rise", []),
    # A record followed by a record where its word must stand would make the
    # reader skip the second: reading stops at the first.
    (["[0,0.01,0,0,0] a", "[0,0.02,0,0,0]", "[0,0.03,0,0,0] c"], 5,
     "line 5: the record lost its word: expected a word after ']', not the record in line 6, "
     "which would be skipped: [0,0.02,0,0,0]", [4]),
]


@pytest.mark.parametrize("records, line, message, before", BAD_LINES)
def test_where_a_text_stops_being_a_record(tmp_path, records, line, message, before):
    """The message and .line name the same line, whichever way the file comes."""
    path = write_file(tmp_path / "bad.txt", -5, 5, records)
    with open(path) as f:
        text = f.read()
    for function in (travok.read_file, travok.convert,
                     lambda p: travok.convert(io.StringIO(text))):
        with pytest.raises(travok.InputError) as caught:
            function(path)
        assert (str(caught.value), caught.value.line) == (message, line)
        assert list(caught.value.partial.records["line"]) == before


def test_last_record_may_end_at_its_bracket(tmp_path):
    last = write_file(tmp_path / "e.txt", -5, 5, ["[0,0.01,0,0,0] a", "[0,0.02,0,0,0]"])
    assert list(travok.read_file(last).records["line"]) == [4, 5]
