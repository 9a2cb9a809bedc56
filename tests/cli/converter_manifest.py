#!/usr/bin/env python3
"""The converter as data and the records' manifest, end to end: a profile
given three ways (--converter, a description's [converter], travok-design
--convert) makes the records travok makes with the options it stands for;
an option that contradicts it is refused naming both; the manifest is
written with its records or not at all, validates against its schema, and
travok-check --manifest names the first difference of records and sources
that are not its own.

    converter_manifest.py TRAVOK TRAVOK_CHECK TRAVOK_DESIGN SCHEMA

Ends with "N passed, M failed".
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

import jsonschema

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from suite import Suite, write_file  # noqa: E402  (beside this file)

# A booster cycle on a unipolar converter of 1000 A full scale that peaks
# at 850 A: a parabola from rest to 425 A in 100 ms, its mirror to a flat
# top, the top for 50 ms, and down again to 100 A.
BOOSTER = ("Lower bound : 0\nUpper bound : 850\nbooster\n"
           "[0,0.1,0,0,42500] rise\n[0.1,0.2,425,8500,-42500] round\n"
           "[0.2,0.25,850,0,0] top\n[0.25,0.35,850,0,-37500] fall\n")
CONVERTER = '[converter]\nrange = 1000\nsigned = false\n'
DESCRIPTION = ('unit = "A"\nbounds = [0, 850]\n' + CONVERTER +
               '[limits]\nrate = 10000\nacceleration = 100000\n'
               '[[segment]]\nkind = "ramp"\nto = 850\n'
               '[[segment]]\nkind = "plateau"\nduration = 0.05\n')
# The options the profile stands for.
OPTIONS = ["-r", "1000", "-t", "UNSIGNED"]


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def main():
    travok, check, design, schema_path = (os.path.abspath(a) for a in sys.argv[1:5])
    with open(schema_path) as f:
        schema = json.load(f)
    suite = Suite(width=900)
    expect = suite.expect

    def valid_manifest(what, path):
        """Every manifest the test writes, against the published schema."""
        try:
            with open(path) as f:
                document = json.load(f)
            jsonschema.validate(document, schema)
            expect(what + ": the manifest follows its schema", True)
            return document
        except (OSError, ValueError, jsonschema.ValidationError) as e:
            expect(what + ": the manifest follows its schema", False, e)
            return None

    def sha256(path):
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    with tempfile.TemporaryDirectory() as tmp:
        def write(name, text):
            return write_file(tmp, name, text)

        def read(name):
            with open(os.path.join(tmp, name)) as f:
                return f.read()

        write("booster.txt", BOOSTER)
        write("conv.toml", CONVERTER)
        write("booster.toml", DESCRIPTION)

        # ---- One profile, three ways in, the options' records ----------
        st, expected, err = run([travok] + OPTIONS + ["-f", "booster.txt"], tmp)
        expect("the options convert the booster", st == 0, err)
        for what, profile in (("--converter", "conv.toml"),
                              ("a description as the profile's file", "booster.toml")):
            st, out, err = run([travok, "--converter=" + profile, "-f", "booster.txt"], tmp)
            expect(what + ": the options' records", st == 0 and out == expected, err)
        st, by_options, _ = run([check] + OPTIONS + ["booster.txt"], tmp)
        st2, by_profile, err = run([check, "--converter=conv.toml", "booster.txt"], tmp)
        expect("travok-check --converter: the options' figures",
               st == st2 == 0 and by_profile.splitlines()[-1] == by_options.splitlines()[-1],
               by_profile + err)
        expect("travok-check echoes the converter",
               'converter (conv.toml): range 1000, signed false, value_max 858.4158415841584 '
               '(from the file\'s upper bound)' in by_profile, by_profile)
        st, out, err = run([design, "-q", "-o", "designed.txt", "--convert=designed.rec",
                            "booster.toml"], tmp)
        st2, reference, _ = run([travok] + OPTIONS + ["-f", "designed.txt"], tmp)
        expect("travok-design --convert makes the records for the description's [converter]",
               st == st2 == 0 and read("designed.rec") == reference, out + err)
        expect("travok-design echoes the converter",
               "designed.rec: converter ([converter] of booster.toml): range 1000, signed false"
               in out, out)

        # ---- Options that contradict the profile ----------------------
        contradictions = [
            ([travok, "--converter=conv.toml", "-r", "858.5", "-f", "booster.txt"], 1,
             "-r 858.5 contradicts the converter's range 1000 (conv.toml)"),
            ([travok, "-t", "SIGNED", "--converter=conv.toml", "-f", "booster.txt"], 1,
             "-t SIGNED contradicts the converter's signed false (conv.toml)"),
            ([check, "--converter=conv.toml", "--range=858.5", "booster.txt"], 2,
             "-r 858.5 contradicts the converter's range 1000 (conv.toml)"),
            ([design, "-o", "d.txt", "--convert=d.rec", "-t", "SIGNED", "booster.toml"], 2,
             "-t SIGNED contradicts the converter's signed false ([converter] of booster.toml)"),
        ]
        for cmd, status, message in contradictions:
            st, out, err = run(cmd, tmp)
            expect("refused: " + " ".join(cmd[1:]), st == status and message in err,
                   (st, err))
        st, out, err = run([travok, "--converter=conv.toml", "-r", "1000", "-t", "uns", "-f",
                            "booster.txt"], tmp)
        expect("options that repeat the profile agree with it", st == 0 and out == expected, err)
        write("bad.toml", "[converter]\nrange = 1000\nsigned = \"no\"\n")
        st, out, err = run([travok, "--converter=bad.toml", "-f", "booster.txt"], tmp)
        expect("a profile's bad value refused with its line",
               st == 1 and "bad.toml:3: 'signed' must be true or false" in err, err)

        # A 40 A converter at the file's bound: -r 40 alone leaves -m at
        # 40 + 40/101, which the engine refuses; the profile's range caps it.
        write("forty.txt", "Lower bound : 0\nUpper bound : 40\nx\n[0,0.01,0,3000,0] up\n")
        write("forty.toml", "[converter]\nrange = 40\nsigned = false\n")
        st_options, _, _ = run([travok, "-r", "40", "-t", "UNSIGNED", "-f", "forty.txt"], tmp)
        st, out, err = run([travok, "--converter=forty.toml", "-f", "forty.txt"], tmp)
        st2, same, _ = run([travok, "-r", "40", "-m", "40", "-t", "UNSIGNED", "-f", "forty.txt"],
                           tmp)
        expect("the value limit derived within the profile's range",
               st_options == 1 and st == st2 == 0 and out == same and "maxv=40,range=40" in err,
               (st_options, st, err))

        # ---- The manifest: with its records or not at all --------------
        st, out, err = run([travok, "--converter=conv.toml", "--summary", "--output=booster.rec",
                            "--manifest=booster.json", "-f", "booster.txt"], tmp)
        expect("travok --manifest", st == 0 and read("booster.rec") == expected and
               "outcome: converted; record lines in booster.rec, manifest in booster.json" in err,
               err)
        m = valid_manifest("travok", os.path.join(tmp, "booster.json"))
        if m is not None:
            expect("the manifest's hashes are the files'",
                   m["records"]["sha256"] == sha256(os.path.join(tmp, "booster.rec")) and
                   m["source"]["sha256"] == sha256(os.path.join(tmp, "booster.txt")) and
                   m["source"]["size"] == len(BOOSTER), m)
            # An unsigned range of 1000: a unit of 1000 / 2^64, a step of c
            # 1000 / 2^32.
            expect("the manifest's converter",
                   m["converter"]["range"] == 1000 and m["converter"]["signed"] is False and
                   m["converter"]["accumulator_unit"] == 1000 / 2**64 and
                   m["converter"]["c_step"] == 1000 / 2**32 and
                   m["converter"]["profile"] == "conv.toml", m["converter"])
            # 100 ms: 32, 32, 32, 4; again; 50 ms: 32, 16, 2; 100 ms.
            expect("the manifest's counts and timeline",
                   m["records"]["lines"] == m["records"]["fragments"] == 15 and
                   m["timeline"] == {"start_ms": 0, "length_ms": 350, "gaps": 0, "overlaps": 0,
                                     "lengths_not_whole": 0}, m)
            summary = run([check, "--converter=conv.toml", "--records=booster.rec",
                           "booster.txt"], tmp)[1].splitlines()[-1]
            expect("the manifest's figures are travok-check's",
                   "largest deviation %g at line %d" % (m["deviation"]["largest"],
                                                        m["deviation"]["line"]) in summary and
                   "largest hand-over %g;" % m["handover"]["largest"] in summary,
                   (summary, m["deviation"]))
        st, out, err = run([travok, "--manifest=x.json", "-f", "booster.txt"], tmp)
        expect("--manifest without --output refused",
               st == 1 and "--manifest goes with --output" in err and
               not os.path.exists(os.path.join(tmp, "x.json")), err)
        for what, cmd in (
                ("a manifest that cannot be written",
                 [travok, "--output=n1.rec", "--manifest=missing/n1.json", "-f", "booster.txt"]),
                ("a conversion that is refused",
                 [travok, "-r", "100", "--output=n1.rec", "--manifest=n1.json", "-f",
                  "booster.txt"])):
            st, out, err = run(cmd, tmp)
            expect(what + ": neither file",
                   st == 1 and not os.path.exists(os.path.join(tmp, "n1.rec")) and
                   not os.path.exists(os.path.join(tmp, "n1.json")), err)
        st, out, err = run([design, "-q", "-o", "designed.txt", "--convert=designed.rec",
                            "--manifest=designed.json", "booster.toml"], tmp)
        d = valid_manifest("travok-design", os.path.join(tmp, "designed.json"))
        if d is not None:
            expect("travok-design's manifest names its description",
                   st == 0 and d["design"]["description"] == {
                       "name": "booster.toml", "sha256": sha256(os.path.join(tmp, "booster.toml"))}
                   and d["design"]["tolerance"] is None and d["program"]["name"] == "travok-design"
                   and d["source"]["name"] == "designed.txt", d.get("design"))
            # Its ramps are written exactly: what the generator plays against
            # the designed curve is the conversion's largest deviation.
            e = d["design"]["end_to_end"]
            expect("travok-design's manifest holds the played figure",
                   e is not None and e["largest"] == d["deviation"]["largest"] and
                   e["approximation"] == 0 and e["within_tolerance"], e)

        # ---- travok-check --manifest ----------------------------------
        st, out, err = run([check, "--manifest=booster.json"], tmp)
        expect("its own records and source pass", st == 0 and out.endswith(
            "manifest booster.json: ok\n") and "every fragment held against travok's own sets"
            in out, out + err)
        st, out, err = run([check, "--manifest=designed.json", "--converter=conv.toml"], tmp)
        expect("the design's records pass, for the converter named", st == 0, out + err)

        def variant(name, records=None, source=None, manifest="booster.json"):
            """A folder with the manifest, the records (the manifest's or
            `records`) and the source (the manifest's, `source`, or none)."""
            folder = os.path.join(tmp, name)
            os.mkdir(folder)
            shutil.copy(os.path.join(tmp, manifest), folder)
            with open(os.path.join(folder, "booster.rec"), "w") as f:
                f.write(records if records is not None else read("booster.rec"))
            if source is not False:
                with open(os.path.join(folder, "booster.txt"), "w") as f:
                    f.write(source if source is not None else BOOSTER)
            return os.path.join(name, manifest)

        lines = expected.splitlines(keepends=True)
        # Line 6's c one step of c lower: the fragment starts 2.3e-7 A off.
        c = lines[5].split()[4]
        changed_line = lines[5].replace(c, "0X%08X" % (int(c, 16) - 1))
        changed = "".join(lines[:5] + [changed_line] + lines[6:])
        made_for_default = run([travok, "-t", "UNSIGNED", "-f", "booster.txt"], tmp)[1]
        closest = run([travok] + OPTIONS + ["--minimax", "-f", "booster.txt"], tmp)[1]
        other_file = run([travok] + OPTIONS + ["-f", "forty.txt"], tmp)[1]
        cases = [
            ("a changed line", variant("changed", records=changed), [],
             "; line 6 is '%s' where travok writes '%s'" % (changed_line.strip(),
                                                             lines[5].strip())),
            ("a changed line, no source", variant("changed-alone", changed, False), [],
             "changed-alone/booster.rec is not the manifest's records: SHA-256"),
            ("records made for the file's own range",
             variant("wrong-range", made_for_default), [],
             "they are travok's for range 858.5"),
            ("records made for the file's own range, no source",
             variant("wrong-range-alone", made_for_default, False), [],
             "made for another range or signedness (its c tells range 858.5 unsigned)"),
            ("records of the closest sets", variant("closest", closest), [],
             "they are travok's for correction \"minimax\""),
            ("another file's records, swapped in", variant("swapped", other_file, False), [],
             # 10 ms: fragments of 8 and 2 ms.
             "2 lines, the manifest's 15"),
            ("a swapped source", variant("source", source=BOOSTER.replace("top", "t0p")), [],
             "source/booster.txt is not the manifest's source: SHA-256"),
        ]
        for what, manifest, extra, names in cases:
            st, out, err = run([check, "--manifest=" + manifest] + extra, tmp)
            expect(what, st == 1 and names in err and "first difference: " in out,
                   (st, out[-400:], err))

        # The booster's records made without the profile: their manifest
        # says 858.5 A, which the converter of 1000 A names without the
        # source.
        st, out, err = run([travok, "-t", "UNSIGNED", "--output=default.rec",
                            "--manifest=default.json", "-f", "booster.txt"], tmp)
        valid_manifest("travok without a profile", os.path.join(tmp, "default.json"))
        os.mkdir(os.path.join(tmp, "alone"))
        for name in ("default.rec", "default.json"):
            shutil.copy(os.path.join(tmp, name), os.path.join(tmp, "alone"))
        st, out, err = run([check, "--manifest=alone/default.json", "--converter=conv.toml"], tmp)
        expect("records for another range caught by the converter, without the source",
               st == 1 and "alone/default.rec was made for another converter: range 858.5, "
               "not 1000 (conv.toml)" in err, (st, err))
        st, out, err = run([check, "--manifest=booster.json", "-r", "1000"], tmp)
        expect("no conversion option with --manifest", st == 2 and "--manifest takes the "
               "conversion from the manifest" in err, err)
        write("not.json", '{"format": "other"}')
        st, out, err = run([check, "--manifest=not.json"], tmp)
        expect("no manifest", st == 1 and "not.json: not a manifest: the format is 'other'" in err,
               err)

    return suite.finish()


if __name__ == "__main__":
    sys.exit(main())
