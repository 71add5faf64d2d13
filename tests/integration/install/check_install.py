#!/usr/bin/env python3
"""Checks of what `cmake --install` puts in place, with the real validators and programs.

check_install.py desktop-entry FILE      desktop-file-validate says nothing about FILE
check_install.py metainfo FILE           appstreamcli validate --no-net: no error or warning
check_install.py man-pages PAGE.gz...    each page renders with no groff warning
check_install.py installed-tree ...      installs the build into a throwaway DESTDIR and checks it
"""

import argparse
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

APP_ID = "com.deskling.host"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
TIMEOUT = 60

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


def run(command, **kwargs):
    kwargs.setdefault("timeout", TIMEOUT)
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def tool(name):
    path = shutil.which(name)
    if not path:
        fail(f"{name} is not installed (scripts/setup installs it)")
    return path


def check_desktop_entry(path):
    validator = tool("desktop-file-validate")
    if not validator:
        return
    # It exits 0 on warnings and hints too: any output is a finding.
    result = run([validator, path])
    output = (result.stdout + result.stderr).strip()
    if result.returncode != 0 or output:
        fail(f"desktop-file-validate {path}: {output or result.returncode}")


def check_metainfo(path):
    appstreamcli = tool("appstreamcli")
    if not appstreamcli:
        return
    result = run([appstreamcli, "validate", "--no-net", "--pedantic", path])
    output = result.stdout + result.stderr
    findings = [line for line in output.splitlines() if re.match(r"^[EW]: ", line)]
    if result.returncode != 0 or findings:
        fail(f"appstreamcli validate {path}:\n{output}")


def check_man_page(page):
    with open(page, "rb") as f:
        header = f.read(10)
    # gzip -n: no file name and no time stamp, so the package is reproducible.
    if header[:2] != b"\x1f\x8b" or header[3] & 0x08 or header[4:8] != b"\0\0\0\0":
        fail(f"{page}: not compressed with gzip -9n (name or time stamp kept)")
    env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
    result = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page], env=env)
    if result.returncode != 0 or result.stderr.strip():
        fail(f"man {page}: {result.stderr.strip() or result.returncode}")
    text = gzip.decompress(open(page, "rb").read()).decode()
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "SEE ALSO"):
        if f'.SH {section}' not in text and f'.SH "{section}"' not in text:
            fail(f"{page}: no {section} section")


def png_size(path):
    """The PNG's width and height, after checking every chunk's CRC and that its pixels inflate
    to the size its header announces."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    offset, idat, header = 8, b"", None
    while offset < len(data):
        (length,) = struct.unpack(">I", data[offset:offset + 4])
        kind = data[offset + 4:offset + 8]
        body = data[offset + 8:offset + 8 + length]
        (crc,) = struct.unpack(">I", data[offset + 8 + length:offset + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"bad CRC in {kind!r}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        offset += 12 + length
        if kind == b"IEND":
            break
    if header is None:
        raise ValueError("no IHDR")
    width, height, depth, colour = header[:4]
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    expected = height * (1 + (width * channels * depth + 7) // 8)
    if len(zlib.decompress(idat)) != expected:
        raise ValueError("pixel data of the wrong size")
    return width, height


def options_in(text):
    return set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", text))


def check_completion(completion, program, help_text):
    result = run(["bash", "-n", completion])
    if result.returncode != 0:
        fail(f"{completion}: {result.stderr.strip()}")
    offered = options_in(open(completion).read())
    listed = options_in(help_text)
    if offered != listed:
        fail(f"{completion} offers {sorted(offered - listed)} that {program} --help does not "
             f"list, and lacks {sorted(listed - offered)}")


def check_handover(bin_host, desktop_program, scratch):
    """With no option bin/deskling-host replaces itself with the desktop program under libexec.
    Without a display that program then stops at the display probe; without the program, the
    launcher says it could not start it. Both show in the sentence on standard error."""
    home = os.path.join(scratch, "home")
    runtime = os.path.join(scratch, "runtime")
    os.makedirs(home, exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
           "XDG_RUNTIME_DIR": runtime, "XDG_SESSION_TYPE": "x11", "LC_ALL": "C.UTF-8",
           "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "")}
    not_started = "the desktop application could not be started"

    result = run([bin_host], env=env)
    if result.returncode != 1 or not_started in result.stderr \
            or "shares an X display" not in result.stderr:
        fail(f"{bin_host} with no option did not hand over to {desktop_program} "
             f"(exit {result.returncode}): {result.stderr.strip()}")

    moved = desktop_program + ".away"
    os.rename(desktop_program, moved)
    try:
        result = run([bin_host], env=env)
    finally:
        os.rename(moved, desktop_program)
    if not_started not in result.stderr:
        fail(f"{bin_host} without {desktop_program} did not say so: {result.stderr.strip()}")


def check_installed_tree(args):
    scratch = tempfile.mkdtemp(prefix="deskling-install-")
    try:
        destdir = os.path.join(scratch, "root")
        # DESTDIR rather than --prefix: rules with absolute destinations (the user unit) stay
        # inside the throwaway folder too.
        result = run(["cmake", "--install", args.build], env=dict(os.environ, DESTDIR=destdir),
                     timeout=300)
        if result.returncode != 0:
            fail(f"cmake --install failed: {result.stdout}{result.stderr}")
            return
        root = destdir + args.prefix

        def path(*parts):
            return os.path.join(root, *parts)

        share = path(args.datadir)
        hicolor = os.path.join(share, "icons", "hicolor")
        bin_host = path(args.bindir, "deskling-host")
        bin_device = path(args.bindir, "deskling-device")
        desktop_program = path(args.libexecdir, "deskling-host", "deskling-host")
        expected = [
            bin_host, bin_device,
            os.path.join(share, "applications", APP_ID + ".desktop"),
            os.path.join(share, "applications", APP_ID + ".headless.desktop"),
            os.path.join(share, "metainfo", APP_ID + ".metainfo.xml"),
            os.path.join(hicolor, "scalable", "apps", APP_ID + ".svg"),
            os.path.join(hicolor, "symbolic", "apps", APP_ID + "-symbolic.svg"),
            path(args.mandir, "man1", "deskling-host.1.gz"),
            path(args.mandir, "man1", "deskling-device.1.gz"),
            os.path.join(share, "bash-completion", "completions", "deskling-host"),
            os.path.join(share, "bash-completion", "completions", "deskling-device"),
        ]
        expected += [os.path.join(hicolor, "scalable", "status", f"{APP_ID}-{state}-symbolic.svg")
                     for state in ("off", "ready", "connected")]
        if args.desktop_program:
            expected.append(desktop_program)
        for size in ICON_SIZES:
            expected.append(os.path.join(hicolor, f"{size}x{size}", "apps", APP_ID + ".png"))
        for file in expected:
            if not os.path.isfile(file):
                fail(f"not installed: {os.path.relpath(file, destdir)}")
        if failures:
            return

        for program in (bin_host, bin_device):
            if not os.access(program, os.X_OK):
                fail(f"{program} is not executable")
        result = run([bin_host, "--version"])
        if result.returncode != 0 or result.stdout.strip() != f"deskling-host {args.version}":
            fail(f"{bin_host} --version: exit {result.returncode}, {result.stdout!r}")
        if args.desktop_program:
            check_handover(bin_host, desktop_program, scratch)

        for size in ICON_SIZES:
            png = os.path.join(hicolor, f"{size}x{size}", "apps", APP_ID + ".png")
            try:
                if png_size(png) != (size, size):
                    fail(f"{png} is {png_size(png)}, not {size}x{size}")
            except (ValueError, KeyError, zlib.error, struct.error) as error:
                fail(f"{png} is not a readable PNG: {error}")

        # Each entry names its program by the absolute path it is installed at (KDE Plasma
        # matches it against the running program): the menu's the desktop application, the
        # hidden one's bin/deskling-host for --headless; both list KWin's interfaces.
        installed = lambda *parts: os.path.join(args.prefix, *parts)
        for name, program in (
                (APP_ID + ".desktop",
                 installed(args.libexecdir, "deskling-host", "deskling-host")
                 if args.desktop_program else installed(args.bindir, "deskling-host")),
                (APP_ID + ".headless.desktop", installed(args.bindir, "deskling-host"))):
            entry = os.path.join(share, "applications", name)
            check_desktop_entry(entry)
            keys = dict(line.rstrip("\n").split("=", 1) for line in open(entry) if "=" in line)
            for key in ("Exec", "TryExec"):
                if keys.get(key, "").split()[0:1] != [program]:
                    fail(f"{entry}: {key} does not run {program}")
            if keys.get("Icon", "").strip() != APP_ID:
                fail(f"{entry}: Icon is not {APP_ID}")
            if keys.get("X-KDE-Wayland-Interfaces", "") != (
                    "org_kde_kwin_fake_input,org_kde_kwin_keystate,zkde_screencast_unstable_v1"):
                fail(f"{entry}: X-KDE-Wayland-Interfaces does not list what the host uses")

        check_metainfo(os.path.join(share, "metainfo", APP_ID + ".metainfo.xml"))
        # The AppStream data against the tree: its launchable's entry, the icon it names.
        appstreamcli = tool("appstreamcli")
        if appstreamcli:
            result = run([appstreamcli, "validate-tree", "--no-net", "--pedantic", root])
            findings = [line for line in (result.stdout + result.stderr).splitlines()
                        if re.match(r"^[EW]: ", line)]
            if result.returncode != 0 or findings:
                fail(f"appstreamcli validate-tree:\n{result.stdout}{result.stderr}")

        for program in ("deskling-host", "deskling-device"):
            check_man_page(path(args.mandir, "man1", program + ".1.gz"))
        for program, binary in (("deskling-host", bin_host), ("deskling-device", bin_device)):
            help_text = run([binary, "--help"]).stdout
            check_completion(os.path.join(share, "bash-completion", "completions", program),
                             program, help_text)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("desktop-entry").add_argument("files", nargs="+")
    commands.add_parser("metainfo").add_argument("file")
    commands.add_parser("man-pages").add_argument("pages", nargs="+")
    tree = commands.add_parser("installed-tree")
    tree.add_argument("--build", required=True)
    tree.add_argument("--prefix", required=True)
    tree.add_argument("--version", required=True)
    for folder in ("bindir", "libexecdir", "datadir", "mandir"):
        tree.add_argument("--" + folder, required=True)
    tree.add_argument("--desktop-program", action="store_true",
                      help="the build has the desktop program under libexec")
    args = parser.parse_args()

    if args.command == "desktop-entry":
        for file in args.files:
            check_desktop_entry(file)
    elif args.command == "metainfo":
        check_metainfo(args.file)
    elif args.command == "man-pages":
        for page in args.pages:
            check_man_page(page)
    else:
        check_installed_tree(args)
    if failures:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
