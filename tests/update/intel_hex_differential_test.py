#!/usr/bin/python3
"""The ESC image's record rule against an independent Intel-HEX reader.

Every shipped .eup image is a file of Intel-HEX records. This test takes
data records of the shipped images and turns each into every record type
(00 to 06) with the data lengths that matter (the type's own length, and
others), each with a right checksum, and asks both `veltaro-link check` and
srecord's `srec_info` whether the image is well-formed. They must agree,
record for record. Two rules are this program's own and left out of the
comparison: the end-of-file record is exactly :00000001FF (srecord takes an
address in it as a start address), and it must be there (srecord only warns).

usage: intel_hex_differential_test.py VELTARO_LINK FIRMWARE_FOLDER
"""
import pathlib
import subprocess
import sys
import tempfile


def record(kind, data, address=0):
    fields = [len(data), address >> 8, address & 0xFF, kind] + list(data)
    return ":" + "".join("%02X" % b for b in fields + [(-sum(fields)) & 0xFF])


def accepted_by_us(tool, path):
    run = subprocess.run([tool, "check", str(path)], capture_output=True, text=True)
    if run.returncode not in (0, 4):
        sys.exit(f"veltaro-link check {path}: exit {run.returncode}: {run.stderr}")
    return run.returncode == 0, run.stderr.strip()


def accepted_by_srecord(path):
    run = subprocess.run(["srec_info", str(path), "-intel"], capture_output=True, text=True)
    return run.returncode == 0, run.stderr.strip()


def variants(lines, at):
    """The image with its data record at line `at` retyped, in every way."""
    data = bytes.fromhex(lines[at][9:-2])
    address = int(lines[at][3:7], 16)
    for kind in range(0x00, 0x07):
        if kind == 0x01:
            continue  # the end-of-file record: its own rules, above
        for length in sorted({0, 2, 4, len(data)}):
            body = (data + bytes(4))[:length]
            changed = list(lines)
            changed[at] = record(kind, body, address if kind == 0 else 0)
            yield f"type {kind:02X}, {length} data bytes", changed


def main():
    tool, firmware = sys.argv[1], pathlib.Path(sys.argv[2])
    images = sorted(firmware.glob("*.eup"))
    if len(images) < 4:
        sys.exit(f"too few shipped images in {firmware}")
    compared = 0
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        path = pathlib.Path(scratch) / "image.eup"
        # Three images, of several models; in each the first and the last
        # data record.
        for image in images[:: max(1, len(images) // 3)][:3]:
            lines = image.read_text().splitlines()
            for at in (0, len(lines) - 2):
                for name, changed in variants(lines, at):
                    path.write_text("\n".join(changed) + "\n")
                    ours, why = accepted_by_us(tool, path)
                    theirs, their_why = accepted_by_srecord(path)
                    compared += 1
                    if ours != theirs:
                        failures.append(f"{image.name} line {at + 1}, {name}: veltaro-link "
                                        f"{'accepts' if ours else 'refuses (' + why + ')'}, srec_info "
                                        f"{'accepts' if theirs else 'refuses (' + their_why + ')'}")
    for failure in failures:
        print(failure)
    print(f"{compared} images compared, {len(failures)} disagreements")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
