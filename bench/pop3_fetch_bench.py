#!/usr/bin/env python3
"""Fetching a 2,000-message mailbox from a private Dovecot: derur-tool check
and exec against fetchmail and mpop, on the same untouched mailbox.

usage: pop3_fetch_bench.py --tool DERUR_TOOL [--servers test_servers.sh]
         [--messages N] [--megabytes M] [--repeat R] [--port-base B] [--only NAMES]
         [--wrap CMD] [--keep]

Needs root (the servers run as their own users), fetchmail and mpop. Every
message stays on the server; each client starts from empty local state
before every run. Prints seconds (best of R) and the ratios peer/derur:
above 1 means derur is faster.
"""
import argparse
import base64
import email.utils
import os
import random
import resource
import shlex
import shutil
import signal
import smtplib
import subprocess
import sys
import tempfile
import threading
import time
from datetime import datetime, timedelta, timezone
from typing import NamedTuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools"))
from mail_tool_support import pop_login, read_env, scramble, write_profile  # noqa: E402

USER, DOMAIN = "carol", "example.test"
ACCOUNT = "bench"
HERE = os.path.dirname(os.path.abspath(__file__))


def fail(text):
    raise SystemExit(f"pop3_fetch_bench: {text}")


# --- the mailbox ------------------------------------------------------------

ENGLISH = ("the of and to in is for on with that this as are be by from at meeting report project "
           "update please attached review schedule budget team release notes server client draft "
           "version change request thanks regards monday friday quarter figures customer order "
           "shipping invoice contract support ticket issue fixed pending agenda minutes").split()
# JIS X 0208 only, so every piece also goes into ISO-2022-JP.
JAPANESE = ("お世話になっております。 会議 資料 確認 日程 変更 予定 報告 議事録 来週 担当 株式会社 東京 "
            "大阪 開発 品質 試験 出荷 見積 請求書 添付 ご連絡 本日 明日 午後 午前 打ち合わせ 仕様 "
            "修正 対応 お願いします。 ありがとうございます。 よろしくお願いいたします。 の件 について、 "
            "を送ります。 は以下の通りです。 〒 「第三四半期」 ですが、 ").split()
NAMES = [("Taro Yamada", "taro"), ("山田 花子", "hanako"), ("Build Robot", "ci"),
         ("佐藤 次郎", "jiro"), ("Mailing List", "list"), ("鈴木 一郎", "ichiro")]
TARGET_CHARS_PER_LINE = {"ascii": 72, "ja": 34}


def text_lines(rng, kind, size):
    """Lines of running text in one language whose UTF-8 form is about size bytes."""
    words = ENGLISH if kind == "ascii" else JAPANESE
    width = TARGET_CHARS_PER_LINE[kind]
    lines, line, total = [], "", 0
    while total < size:
        w = rng.choice(words)
        sep = " " if kind == "ascii" and line else ""
        if len(line) + len(sep) + len(w) > width:
            lines.append(line)
            total += len(line.encode()) + 2
            line = ""
            if rng.random() < 0.08:
                lines.append("")
            # Lines a POP3 server dot-stuffs.
            if kind == "ascii" and rng.random() < 0.01:
                lines.append("." + rng.choice(words))
            continue
        line += sep + w
    if line:
        lines.append(line)
    return lines


def encoded_word(text, charset, codec):
    return f"=?{charset}?B?{base64.b64encode(text.encode(codec)).decode()}?="


def subject_for(rng, kind, n):
    if kind == "ascii":
        return f"{rng.choice(ENGLISH).capitalize()} {rng.choice(ENGLISH)} #{n}"
    return f"{rng.choice(JAPANESE[1:12])}の{rng.choice(JAPANESE[1:12])} #{n}"


def make_message(rng, n, kind, body_size, attachment_size, when):
    """Raw bytes (CR LF) of message n. kind: ascii, iso-2022-jp, utf-8."""
    name, local = NAMES[n % len(NAMES)]
    if kind == "ascii":
        charset, codec, cte = "us-ascii", "ascii", "7bit"
    elif kind == "iso-2022-jp":
        charset, codec, cte = "ISO-2022-JP", "iso2022_jp", "7bit"
    else:
        charset, codec = "UTF-8", "utf-8"
        cte = "base64" if n % 2 else "8bit"
    subject = subject_for(rng, kind, n)
    subject_field = subject if kind == "ascii" else encoded_word(subject, charset, codec)
    display = name if name.isascii() else encoded_word(name, "ISO-2022-JP", "iso2022_jp")
    head = [
        f"From: {display} <{local}@sender.example>",
        f"To: {USER}@{DOMAIN}",
        f"Subject: {subject_field}",
        f"Date: {email.utils.format_datetime(when)}",
        f"Message-ID: <{n}.{rng.randrange(1 << 40):x}@sender.example>",
        "MIME-Version: 1.0",
    ]
    if n % 3 == 0:
        head.append("X-Mailer: bench-generator 1.0")
    lines = text_lines(rng, "ascii" if kind == "ascii" else "ja", body_size)
    text = "\r\n".join(lines) + "\r\n"
    if cte == "base64":
        body = base64.encodebytes(text.encode(codec)).replace(b"\n", b"\r\n")
    else:
        body = text.encode(codec)
    part_head = f"Content-Type: text/plain; charset={charset}\r\nContent-Transfer-Encoding: {cte}\r\n"
    if not attachment_size:
        return ("\r\n".join(head) + "\r\n" + part_head + "\r\n").encode("ascii") + body
    boundary = f"=_bench_{n}_{rng.randrange(1 << 32):08x}"
    blob = base64.encodebytes(rng.randbytes(attachment_size * 3 // 4)).replace(b"\n", b"\r\n")
    head.append(f'Content-Type: multipart/mixed; boundary="{boundary}"')
    return b"".join([
        ("\r\n".join(head) + "\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n").encode(),
        f"--{boundary}\r\n{part_head}\r\n".encode(), body,
        (f"--{boundary}\r\nContent-Type: application/pdf; name=\"report{n}.pdf\"\r\n"
         f"Content-Transfer-Encoding: base64\r\n"
         f"Content-Disposition: attachment; filename=\"report{n}.pdf\"\r\n\r\n").encode(),
        blob, f"--{boundary}--\r\n".encode(),
    ])


def make_mailbox(count, total_bytes, seed=20260614):
    """A fixed mix: about 3% with a 20-60 KB attachment, 15% ISO-2022-JP, 10% UTF-8,
    the rest plain text, text bodies 2-8 KB, scaled so the whole is about total_bytes."""
    rng = random.Random(seed)
    plan = []
    for n in range(1, count + 1):
        r = rng.random()
        kind = "iso-2022-jp" if r < 0.15 else "utf-8" if r < 0.25 else "ascii"
        attachment = rng.randint(20_000, 60_000) if rng.random() < 0.03 else 0
        plan.append((kind, rng.triangular(2000, 8000, 3000), attachment))
    overhead = 450 * count
    budget = total_bytes - overhead - sum(a for _, _, a in plan)
    scale = max(0.3, budget / sum(s for _, s, _ in plan))
    start = datetime(2026, 5, 1, 9, 0, tzinfo=timezone(timedelta(hours=9)))
    messages = []
    for n, (kind, size, attachment) in enumerate(plan, 1):
        when = start + timedelta(minutes=17 * n + rng.randrange(17))
        messages.append(make_message(rng, n, kind, int(min(8000, max(1500, size * scale))), attachment, when))
    return messages


def seed_mailbox(env, messages):
    socket_path = env.get("LMTP_SOCKET")
    lmtp = smtplib.LMTP(socket_path) if socket_path else smtplib.LMTP(env["MAIL_HOST"], int(env["LMTP_PORT"]))
    try:
        for m in messages:
            refused = lmtp.sendmail(f"seed@{DOMAIN}", [f"{USER}@{DOMAIN}"], m)
            if refused:
                fail(f"LMTP refused a message: {refused}")
    finally:
        lmtp.quit()


def server_count(env):
    p = pop_login(env, USER, timeout=60)
    try:
        return p.stat()
    finally:
        p.quit()


# --- the clients --------------------------------------------------------------

class Timing(NamedTuple):
    wall: float  # seconds
    cpu: float  # the client's own user and system seconds; the rest is waiting

    def __add__(self, other):
        return Timing(self.wall + other.wall, self.cpu + other.cpu)


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run(cmd, log, env=None, ok=(0,), limit=1800):
    """The command's Timing; its output goes to log. A plain blocking wait:
    a wait with a time-out polls every 50 ms and would round every figure."""
    with open(log, "wb") as out:
        cpu0 = children_cpu()
        t0 = time.perf_counter()
        p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, env=env)
        watchdog = threading.Timer(limit, p.kill)
        watchdog.start()
        try:
            status = p.wait()
        finally:
            watchdog.cancel()
        timing = Timing(time.perf_counter() - t0, children_cpu() - cpu0)
    if status not in ok:
        with open(log, "rb") as f:
            tail = f.read()[-3000:].decode("utf-8", "replace")
        fail(f"{cmd[0]} exited {status}:\n{tail}")
    return timing


def fresh_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path, mode=0o700)
    return path


def private_env(home):
    env = {k: v for k, v in os.environ.items() if k not in ("FETCHMAILHOME", "MAIL", "MAILRC")}
    env.update(HOME=home, LC_ALL="C.UTF-8")
    return env


def count_lines_starting(path, prefix):
    with open(path, "rb") as f:
        return sum(1 for line in f if line.startswith(prefix))


def fetchmail_once(work, srv):
    """fetchmail --keep --all into one BSMTP file: no process per message."""
    home = fresh_dir(os.path.join(work, "fetchmail"))
    rc = os.path.join(home, "fetchmailrc")
    out = os.path.join(home, "mail.bsmtp")
    with open(os.open(rc, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
        # sslproto '': no opportunistic STLS; every client reads in plaintext.
        f.write(f'set no bouncemail\n'
                f'poll {srv["MAIL_HOST"]} protocol pop3 service {srv["POP3_PORT"]} auth password\n'
                f'  user "{USER}" password "{srv[USER.upper() + "_PASS"]}"\n'
                f"  keep fetchall sslproto ''\n")
    timing = run(["fetchmail", "-f", rc, "--idfile", os.path.join(home, "fetchids"), "--nosyslog",
                   "--keep", "--all", "--bsmtp", out], os.path.join(home, "log"), private_env(home))
    return timing, count_lines_starting(out, b"MAIL FROM:")


def mpop_once(work, srv):
    """mpop with keep on into one mbox file."""
    home = fresh_dir(os.path.join(work, "mpop"))
    conf = os.path.join(home, "mpoprc")
    out = os.path.join(home, "mail.mbox")
    open(out, "wb").close()
    with open(os.open(conf, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
        f.write(f"defaults\n"
                f"account {ACCOUNT}\n"
                f"host {srv['MAIL_HOST']}\nport {srv['POP3_PORT']}\n"
                f"tls off\nauth user\nuser {USER}\npassword {srv[USER.upper() + '_PASS']}\n"
                f"keep on\nonly_new off\ndelivery mbox {out}\n"
                f"uidls_file {os.path.join(home, 'uidls')}\n")
    timing = run(["mpop", "-C", conf, "-q", ACCOUNT], os.path.join(home, "log"), private_env(home))
    return timing, count_lines_starting(out, b"From ")


def write_derur_home(home, srv):
    lines = [
        "[GENERAL]",
        "SocLog=0", "ListGetLine=100", "ListDownload=0", "CheckAfterUpdate=0",
        "EnableLAN=1", "RasCon=0", "MailBoxCnt=1",
        "[MAILBOX-0]",
        f'Name="{ACCOUNT}"', f'Server="{srv["MAIL_HOST"]}"', f"Port={srv['POP3_PORT']}",
        f'User="{USER}"', f'Pass="{scramble(USER, srv[USER.upper() + "_PASS"])}"',
        # One rule, "受信用にﾏｰｸ", whose empty pattern matches every message.
        "FilterEnable=1", "FilterCnt=1",
        "FILTER-0_Enable=1", "FILTER-0_Action=2", 'FILTER-0_Header1="From:"', 'FILTER-0_Content1=""',
    ]
    write_profile(home, lines)


def derur_once(work, srv, tool, wrap):
    """derur-tool check (TOP) then exec (RETR of every marked message), each timed."""
    home = fresh_dir(os.path.join(work, "derur"))
    write_derur_home(home, srv)
    env = private_env(home)
    env.pop("DERUR_HOME", None)
    base = wrap + [tool, "--home", home]
    check = run(base + ["check", ACCOUNT], os.path.join(home, "check.log"), env)
    execute = run(base + ["exec", ACCOUNT], os.path.join(home, "exec.log"), env)
    listing = subprocess.run([tool, "--home", home, "mailbox", os.path.join(home, "MailBox0.dat")],
                             capture_output=True, check=True).stdout.decode("utf-8", "replace")
    rows = [line.split("\t") for line in listing.splitlines() if line]
    downloaded = sum(1 for r in rows if len(r) > 3 and r[3] == "1")
    return check, execute, len(rows), downloaded


# --- one run ------------------------------------------------------------------

def ratio(peer, derur):
    return peer / derur if derur > 0 else float("inf")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tool", required=True, help="derur-tool built with the session commands")
    ap.add_argument("--servers", default=os.path.join(HERE, "..", "tests", "servers", "test_servers.sh"))
    ap.add_argument("--messages", type=int, default=2000)
    ap.add_argument("--megabytes", type=float, default=10.0)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--port-base", type=int, default=25000, help="TEST_PORT_BASE of the servers")
    ap.add_argument("--only", default="fetchmail,mpop,derur", help="clients to time, comma separated")
    ap.add_argument("--wrap", default="", help="prefix for the derur-tool runs, e.g. a profiler")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    args = ap.parse_args()

    if os.geteuid() != 0:
        fail("needs root: the private servers run as their own users")
    tool = os.path.abspath(args.tool)
    only = [c.strip() for c in args.only.split(",") if c.strip()]
    for program in ("fetchmail", "mpop"):
        if program in only and not shutil.which(program):
            fail(f"{program} is not installed (scripts/deps installs it)")
    if "derur" in only:
        if not os.access(tool, os.X_OK):
            fail(f"no derur-tool at {tool}")
        usage = subprocess.run([tool, "--help"], capture_output=True).stdout.decode("utf-8", "replace")
        if "check ACCOUNT" not in usage or "exec ACCOUNT" not in usage:
            fail(f"{tool} has no check and exec commands (they need a build with Qt)")

    work = tempfile.mkdtemp(prefix="derur-pop3-bench-")
    os.chmod(work, 0o711)  # the servers' users must reach their folders below it
    servers = os.path.join(work, "servers")
    started = False

    def on_signal(signum, _frame):
        raise SystemExit(f"pop3_fetch_bench: stopped by signal {signum}")

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)
    try:
        env = dict(os.environ, TEST_PORT_BASE=str(args.port_base))
        started = True
        subprocess.run(["bash", args.servers, "start", servers], env=env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        srv = read_env(os.path.join(servers, "servers.env"))

        t0 = time.perf_counter()
        messages = make_mailbox(args.messages, int(args.megabytes * 1024 * 1024))
        seed_mailbox(srv, messages)
        count, size = server_count(srv)
        if count != args.messages:
            fail(f"the server holds {count} messages, not {args.messages}")
        print(f"mailbox: {count} messages, {size / 1048576:.2f} MiB on the server "
              f"(seeded in {time.perf_counter() - t0:.1f} s), POP3 127.0.0.1:{srv['POP3_PORT']}")

        best = {}

        def keep_best(name, timing):
            if name not in best or timing.wall < best[name].wall:
                best[name] = timing

        wrap = shlex.split(args.wrap)
        for rep in range(1, args.repeat + 1):
            times = []
            for name, once in (("fetchmail", fetchmail_once), ("mpop", mpop_once)):
                if name in only:
                    s, got = once(work, srv)
                    if got != count:
                        fail(f"{name} delivered {got} of {count}")
                    keep_best(name, s)
                    times.append(f"{name} {s.wall:.3f}")
            if "derur" in only:
                c, e, items, downloaded = derur_once(work, srv, tool, wrap)
                if items != count or downloaded != count:
                    fail(f"derur holds {items} items, {downloaded} downloaded, of {count}")
                keep_best("check", c)
                keep_best("exec", e)
                keep_best("check+exec", c + e)
                times.append(f"derur check {c.wall:.3f} exec {e.wall:.3f}")
            if server_count(srv)[0] != count:
                fail("a client removed messages from the server")
            print(f"run {rep}: " + ", ".join(times))

        print(f"\nbest of {args.repeat}, seconds for {count} messages (cpu: the client's own time):")
        for name in ("fetchmail", "mpop", "check", "exec", "check+exec"):
            if name in best:
                label = name if name in ("fetchmail", "mpop") else "derur " + name
                print(f"  {label:<20} {best[name].wall:8.3f}   cpu {best[name].cpu:6.3f}")
        if {"fetchmail", "mpop", "check+exec"} <= best.keys():
            print("\nratio peer/derur (higher = derur faster):")
            pairs = [(f"derur {d} vs {p}", ratio(best[p].wall, best[d].wall))
                     for d in ("check+exec", "exec") for p in ("fetchmail", "mpop")]
            for label, r in pairs:
                print(f"  {label:<30} {r:6.2f}")
            total = min(r for label, r in pairs if "check+exec" in label)
            verdict = "met" if total > 1 else "NOT met"
            print(f"\ntarget (derur check+exec faster than fetchmail and mpop): {verdict}"
                  f" (worst ratio {total:.2f})")
    finally:
        if started:
            subprocess.run(["bash", args.servers, "stop", servers], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL)
        if args.keep:
            print(f"work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
