#!/usr/bin/env python3
"""Packs extension/ into a Chromium zip and a Firefox xpi (see
package-extension.sh). One source serves both browsers; each package gets a
manifest with only what its browser reads: Chromium runs the background as a
service worker and copies through an offscreen document, Firefox runs it as a
background page and needs its add-on ID."""

import argparse
import copy
import json
import re
import sys
import zipfile
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
SOURCE = REPO / "extension"
NAMES = {"chromium": "gridkey-chromium.zip", "firefox": "gridkey-firefox.xpi"}
# A fixed time for every entry, so that the same sources give the same bytes.
ENTRY_TIME = (2024, 1, 1, 0, 0, 0)
IMPORT = re.compile(r"""^\s*(?:import|export)\b[^"';]*?\bfrom\s*["']([^"']+)["']|^\s*import\s*["']([^"']+)["']""", re.M)
PAGE_REFERENCE = re.compile(r"""<(?:script|link|img)\b[^>]*?\b(?:src|href)=["']([^"'#?]+)["']""", re.I)


class PackageError(Exception):
    pass


def manifest_for(browser: str, manifest: dict) -> dict:
    shaped = copy.deepcopy(manifest)
    background = shaped["background"]
    if browser == "chromium":
        background.pop("scripts", None)
        shaped.pop("browser_specific_settings", None)
    else:
        background.pop("service_worker", None)
        shaped["permissions"] = [p for p in shaped["permissions"] if p != "offscreen"]
    return shaped


def manifest_files(manifest: dict) -> set[str]:
    named = set(manifest.get("icons", {}).values())
    named |= set(manifest["action"].get("default_icon", {}).values())
    named.add(manifest["action"]["default_popup"])
    named.add(manifest["options_ui"]["page"])
    background = manifest["background"]
    named |= set(background.get("scripts", []))
    if "service_worker" in background:
        named.add(background["service_worker"])
    return named


def referenced_files(files: dict[str, bytes]) -> set[tuple[str, str]]:
    """(file, what it names) for every module import and page reference."""
    found = set()
    for name, data in files.items():
        if name.endswith(".js"):
            matches = [a or b for a, b in IMPORT.findall(data.decode("utf-8"))]
        elif name.endswith(".html"):
            matches = [m for m in PAGE_REFERENCE.findall(data.decode("utf-8")) if not re.match(r"^[a-z]+:", m)]
        else:
            continue
        for target in matches:
            resolved = (Path(name).parent / target).as_posix()
            parts = []
            for part in resolved.split("/"):
                if part == "..":
                    if not parts:
                        raise PackageError(f"{name} names {target}, outside the extension")
                    parts.pop()
                elif part not in ("", "."):
                    parts.append(part)
            found.add((name, "/".join(parts)))
    return found


def check(browser: str, files: dict[str, bytes], manifest: dict) -> None:
    missing = sorted(f for f in manifest_files(manifest) if f.lstrip("/") not in files)
    missing += sorted(f"{target} (named by {name})" for name, target in referenced_files(files) if target not in files)
    # Files the manifest names by path from the code, with a leading slash.
    for name, data in files.items():
        if name.endswith(".js"):
            for target in re.findall(r"""["'`](/?(?:icons|content|offscreen|popup|options)/[\w./-]+\.(?:png|js|html))["'`]""",
                                     data.decode("utf-8")):
                if target.lstrip("/") not in files and "${" not in target:
                    missing.append(f"{target} (named by {name})")
    if missing:
        raise PackageError(f"{browser}: missing from the package: {', '.join(missing)}")


def source_files() -> dict[str, bytes]:
    files = {}
    for path in sorted(SOURCE.rglob("*")):
        if path.is_file() and not path.name.startswith("."):
            files[path.relative_to(SOURCE).as_posix()] = path.read_bytes()
    return files


def write_archive(target: Path, files: dict[str, bytes]) -> None:
    target.parent.mkdir(parents=True, exist_ok=True)
    partial = target.with_name(target.name + ".partial")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name in sorted(files):
            entry = zipfile.ZipInfo(name, ENTRY_TIME)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            archive.writestr(entry, files[name])
    partial.replace(target)


def main() -> int:
    parser = argparse.ArgumentParser(description="Packs the browser extension for Chromium and Firefox.")
    parser.add_argument("--out", type=Path, default=REPO / "build" / "extension", help="folder for the packages")
    args = parser.parse_args()
    try:
        files = source_files()
        manifest = json.loads(files["manifest.json"])
        for browser, name in NAMES.items():
            shaped = manifest_for(browser, manifest)
            packaged = dict(files, **{"manifest.json": (json.dumps(shaped, indent=2) + "\n").encode("utf-8")})
            check(browser, packaged, shaped)
            target = args.out / name
            write_archive(target, packaged)
            print(f"{target} ({target.stat().st_size} bytes)")
    except (PackageError, KeyError, json.JSONDecodeError, OSError) as error:
        print(f"package-extension: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
