#!/usr/bin/env python3
"""What `cmake --install` and `cpack -G DEB` put on a machine, checked with
the desktop's own validators and lintian.

usage: install_test.py desktop DESKTOP_FILE
       install_test.py metainfo METAINFO_FILE VERSION
       install_test.py tree BUILD_DIR VERSION
       install_test.py deb BUILD_DIR VERSION

Exits 77 (skipped) only when the validator a mode needs is missing.
"""
import gzip
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIP = 77
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]

# Every file an installation holds, below its prefix, with its mode.
EXPECTED = {
    "bin/derur": 0o755,
    "bin/derur-tool": 0o755,
    "lib/derur/dudazid.so": 0o644,
    "share/applications/derur.desktop": 0o644,
    "share/metainfo/org.derur.derur.metainfo.xml": 0o644,
    "share/icons/hicolor/scalable/apps/derur.svg": 0o644,
    "share/doc/derur/copyright": 0o644,
    "share/doc/derur/changelog.gz": 0o644,
    "share/man/man1/derur.1.gz": 0o644,
    "share/man/man1/derur-tool.1.gz": 0o644,
    **{f"share/icons/hicolor/{n}x{n}/apps/derur.png": 0o644 for n in ICON_SIZES},
}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def need(tool):
    path = shutil.which(tool)
    if not path:
        print(f"SKIPPED: {tool} is not installed (scripts/deps installs it)")
        sys.exit(SKIP)
    return path


def run(args, **kw):
    p = subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL, **kw)
    return p.returncode, p.stdout, p.stderr


def validate(args, what):
    rc, out, err = run(args)
    print(out + err, end="")
    check(rc == 0, f"{what} failed (exit {rc})")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def desktop_entry(text):
    entry = {}
    for line in text.splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            entry[key] = value
    return entry


def mode_desktop(desktop):
    validate([need("desktop-file-validate"), desktop], "desktop-file-validate")
    entry = desktop_entry(open(desktop, encoding="utf-8").read())
    # What makes the program the mailto handler, and its icon found.
    for key, value in [("Exec", "derur %u"), ("MimeType", "x-scheme-handler/mailto;"),
                       ("Icon", "derur"), ("Type", "Application")]:
        check(entry.get(key) == value, f"{key}={entry.get(key)!r}, not {value!r}")


def mode_metainfo(metainfo, version):
    validate([need("appstreamcli"), "validate", "--no-net", "--pedantic", metainfo], "appstreamcli validate")
    root = ET.parse(metainfo).getroot()
    check(root.findtext("launchable") == "derur.desktop", "the metainfo does not launch derur.desktop")
    releases = [r.get("version") for r in root.iter("release")]
    check(releases[:1] == [version], f"the newest release is {releases[:1]}, not {version}")


def installed_files(top):
    found = {}
    for folder, dirs, files in os.walk(top):
        for d in dirs:
            mode = stat.S_IMODE(os.stat(os.path.join(folder, d)).st_mode)
            check(mode == 0o755, f"folder {os.path.relpath(os.path.join(folder, d), top)} has mode {mode:o}")
        for name in files:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, top)] = stat.S_IMODE(os.lstat(path).st_mode)
    return found


def check_programs(prefix, version):
    """The installed programs answer --help and --version without a display."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["QT_QPA_PLATFORM"] = "offscreen"
    derur = os.path.join(prefix, "bin/derur")
    tool = os.path.join(prefix, "bin/derur-tool")
    cases = [
        ([derur, "--version"], lambda out: out == f"derur {version}\n"),
        ([derur, "--help"], lambda out: out.startswith("Usage: derur [options] ") and "--home <DIR>" in out
         and "mailto" in out),
        # Without this, the window started.
        ([derur, "--help-all"], lambda out: out.startswith("Usage: derur [options] ")),
        ([tool, "--version"], lambda out: out == f"derur-tool {version}\n"),
        ([tool, "--help"], lambda out: out.startswith("usage: derur-tool [--home DIR] COMMAND")
         and all(f"\n  {c} " in out for c in ("show", "resave", "export-mbox", "import-mbox", "check", "exec", "send"))),
    ]
    for args, good in cases:
        p = subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL, env=env, timeout=60)
        check(p.returncode == 0 and good(p.stdout) and p.stderr == "",
              f"{' '.join(os.path.basename(a) for a in args)}: exit {p.returncode}, out {p.stdout!r}, err {p.stderr!r}")
    readelf = shutil.which("readelf")
    if readelf:
        for program in (derur, tool, os.path.join(prefix, "lib/derur/dudazid.so")):
            rc, out, _ = run([readelf, "-d", program])
            check(rc == 0 and "RPATH" not in out and "RUNPATH" not in out,
                  f"{program} keeps a library search path: the build tree's")


def mode_tree(build, version):
    with tempfile.TemporaryDirectory() as scratch:
        prefix = os.path.join(scratch, "usr")
        rc, out, err = run(["cmake", "--install", build, "--prefix", prefix])
        check(rc == 0, f"cmake --install failed: {out}{err}")
        found = installed_files(prefix)
        for path in sorted(set(found) | set(EXPECTED)):
            if path not in EXPECTED:
                check(False, f"{path} is installed but not expected")
            elif path not in found:
                check(False, f"{path} is missing")
            else:
                check(found[path] == EXPECTED[path], f"{path} has mode {found[path]:o}, not {EXPECTED[path]:o}")
        for n in ICON_SIZES:
            png = os.path.join(prefix, f"share/icons/hicolor/{n}x{n}/apps/derur.png")
            if os.path.exists(png):
                check(png_size(png) == (n, n), f"{n}x{n} icon is {png_size(png)}")
        changelog = os.path.join(prefix, "share/doc/derur/changelog.gz")
        if os.path.exists(changelog):
            first = gzip.open(changelog, "rt", encoding="utf-8").readline()
            check(first.startswith(f"derur ({version}) "), f"changelog starts {first!r}")
        check_programs(prefix, version)
        # The installed desktop file and metainfo, checked together.
        if shutil.which("appstreamcli"):
            validate(["appstreamcli", "validate-tree", "--no-net", prefix], "appstreamcli validate-tree")
        else:
            print("SKIPPED: validate-tree, appstreamcli is not installed (scripts/deps installs it)")


def mode_deb(build, version):
    lintian = need("lintian")
    need("dpkg-shlibdeps")
    with tempfile.TemporaryDirectory() as scratch:
        rc, out, err = run(["cpack", "-G", "DEB", "-B", scratch, "--config", os.path.join(build, "CPackConfig.cmake")])
        check(rc == 0, f"cpack failed: {out}{err}")
        debs = [f for f in os.listdir(scratch) if f.endswith(".deb")]
        check(len(debs) == 1, f"cpack made {debs}")
        if len(debs) != 1:
            return
        deb = os.path.join(scratch, debs[0])
        _, control, _ = run(["dpkg-deb", "-f", deb, "Package", "Version", "Section", "Depends"])
        print(control, end="")
        fields = dict(line.split(": ", 1) for line in control.splitlines() if ": " in line)
        check(fields.get("Package") == "derur" and fields.get("Version") == version, "package name or version")
        check(fields.get("Section") == "mail", "section")
        # Made by dpkg-shlibdeps from the binaries: one of each library family;
        # and a Japanese font, without which the window shows boxes.
        depends = [d.strip().split(" ")[0] for d in fields.get("Depends", "").split(",")]
        for lib in ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6svg6",
                    "libqt6multimedia6", "libqt6dbus6", "libssl3", "fonts-vlgothic"):
            check(lib in depends, f"Depends lacks {lib}: {depends}")
        # The same files as cmake --install, under /usr.
        _, listing, _ = run(["dpkg-deb", "-c", deb])
        files = set()
        for line in listing.splitlines():
            name = line.split()[-1]
            if not name.endswith("/"):
                files.add(os.path.relpath(name, "./usr"))
        check(files == set(EXPECTED), f"the package holds {sorted(files ^ set(EXPECTED))} differently")
        rc, out, err = run([lintian, "--fail-on", "error", "--display-level", ">=info", deb])
        print(out + err, end="")
        check(rc == 0, f"lintian found errors (exit {rc})")


def main():
    mode, *args = sys.argv[1:]
    {"desktop": mode_desktop, "metainfo": mode_metainfo, "tree": mode_tree, "deb": mode_deb}[mode](*args)
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)
    print("all passed")


if __name__ == "__main__":
    main()
