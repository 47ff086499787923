#!/usr/bin/python3
"""Builds a release feed folder from a release folder and signs it.

The release folder holds ProductData.db (the encrypted catalogue, in the
format the programs read) and Firmware/ with the .eup and .xup images. The
feed folder gets copies of them, feed.json listing every file with its size
and SHA-256, and feed.json.minisig, minisign's signature of feed.json by the
maker's secret key. Upload the whole feed folder to the feed's address.

  tools/make_feed.py --release REL --out FEED --sequence 7 --date 2026-12-01 \
      --minimum-version 1.0 --secret-key maker.key

The sequence must be above every sequence published before: the programs
refuse a feed whose sequence is not above the set they use. A secret key
made with `minisign -G -W` has no password; otherwise minisign asks for it.
"""

import argparse
import hashlib
import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

CATALOGUE = "ProductData.db"
FIRMWARE = "Firmware"
IMAGE_SUFFIXES = (".eup", ".xup")


def fail(message):
    print(f"make_feed.py: {message}", file=sys.stderr)
    sys.exit(1)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 16), b""):
            digest.update(block)
    return digest.hexdigest()


def release_files(release):
    """The feed paths of the release folder's files, catalogue first."""
    if not (release / CATALOGUE).is_file():
        fail(f"{release} holds no {CATALOGUE}")
    paths = [CATALOGUE]
    firmware = release / FIRMWARE
    if firmware.is_dir():
        for entry in sorted(firmware.iterdir()):
            if not entry.is_file() or entry.suffix not in IMAGE_SUFFIXES or len(entry.name) <= 4:
                fail(f"{entry} is no .eup or .xup image")
            paths.append(f"{FIRMWARE}/{entry.name}")
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--release", required=True, type=Path, help="folder with ProductData.db and Firmware/")
    parser.add_argument("--out", required=True, type=Path, help="feed folder to write (must not exist)")
    parser.add_argument("--sequence", required=True, type=int)
    parser.add_argument("--date", required=True, help="publication date, YYYY-MM-DD")
    parser.add_argument("--minimum-version", required=True, help="lowest program version the set suits")
    parser.add_argument("--secret-key", required=True, type=Path, help="minisign secret key file")
    parser.add_argument("--trusted-comment", help="minisign's trusted comment (default: sequence and date)")
    parser.add_argument("--legacy", action="store_true",
                        help="sign the file itself (minisign -l) instead of its BLAKE2b hash")
    args = parser.parse_args()

    if args.sequence < 1:
        fail("the sequence must be 1 or more")
    if not re.fullmatch(r"\d{4}-\d{2}-\d{2}", args.date):
        fail("the date must be YYYY-MM-DD")
    if not re.fullmatch(r"\d+(\.\d+)*", args.minimum_version):
        fail("the minimum version must be digits and dots")
    if args.out.exists():
        fail(f"{args.out} exists; the feed is written into a new folder")

    paths = release_files(args.release)
    entries = []
    (args.out / FIRMWARE).mkdir(parents=True)
    for path in paths:
        target = args.out / path
        shutil.copyfile(args.release / path, target)
        entries.append({"path": path, "size": target.stat().st_size, "sha256": sha256_of(target)})

    manifest = {
        "format": 1,
        "sequence": args.sequence,
        "published": args.date,
        "minimumProgramVersion": args.minimum_version,
        "files": entries,
    }
    manifest_path = args.out / "feed.json"
    manifest_path.write_text(json.dumps(manifest, indent=2) + "\n", encoding="utf-8")

    comment = args.trusted_comment or f"sequence:{args.sequence} published:{args.date}"
    command = ["minisign", "-S", "-s", str(args.secret_key), "-m", str(manifest_path), "-t", comment]
    if args.legacy:
        command.insert(2, "-l")
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"minisign could not sign feed.json: {result.stderr.strip()}")
    print(f"{args.out}: sequence {args.sequence}, {len(entries)} files, signed")


if __name__ == "__main__":
    main()
