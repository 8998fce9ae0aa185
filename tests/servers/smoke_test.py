"""The private servers answer as the integration tests expect, seen through
Python's own POP3 and SMTP clients.

usage: smoke_test.py SERVERS_ENV   (exits 77 when the servers are not running)
"""
import os
import poplib
import smtplib
import socket
import ssl
import sys
import time
import uuid

from servers_env import read_env

SKIPPED = 77


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def main():
    if not os.path.exists(sys.argv[1]):
        print(f"servers not running ({sys.argv[1]} missing)")
        return SKIPPED
    env = read_env(sys.argv[1])
    host, name = env["MAIL_HOST"], env["TLS_NAME"]
    pop3, pop3s = int(env["POP3_PORT"]), int(env["POP3S_PORT"])
    smtp, smtps = int(env["SMTP_PORT"]), int(env["SMTPS_PORT"])
    alice, bob = ("alice", env["ALICE_PASS"]), ("bob", env["BOB_PASS"])
    ctx = ssl.create_default_context(cafile=env["TLS_CA"])

    def pop_login(p, user):
        p.user(user[0])
        p.pass_(user[1])
        return p

    # POP3: plain login, APOP, STLS, TLS from the start.
    p = poplib.POP3(host, pop3, timeout=60)
    capa = p.capa()
    check(all(c in capa for c in ("STLS", "TOP", "UIDL")), f"CAPA lacks something: {capa}")
    pop_login(p, alice).uidl()
    p.quit()
    p = poplib.POP3(host, pop3, timeout=60)
    p.apop(*alice)
    p.quit()
    p = poplib.POP3(host, pop3, timeout=60)
    try:
        pop_login(p, (alice[0], "wrong"))
        raise AssertionError("a wrong password was taken")
    except poplib.error_proto:
        pass
    p.quit()
    # TLS peers are reached by the name the certificate carries.
    p = poplib.POP3(name, pop3, timeout=60)
    p.stls(context=ctx)
    pop_login(p, alice).quit()
    pop_login(poplib.POP3_SSL(name, pop3s, context=ctx, timeout=60), bob).quit()
    # The certificate names no address, so checking against the address fails.
    try:
        with socket.create_connection((host, pop3s), timeout=60) as sock:
            ctx.wrap_socket(sock, server_hostname=host).close()
        raise AssertionError("the certificate passed for " + host)
    except ssl.SSLCertVerificationError:
        pass

    # SMTP: each login mechanism, one message to bob each; one over TLS from the start.
    tags = []
    def message(tag):
        return (f"From: alice@example.test\r\nTo: bob@example.test\r\nSubject: smoke {tag}\r\n"
                f"Message-ID: <{tag}@example.test>\r\n\r\n.a line with a dot\r\n")
    for mech in ("PLAIN", "LOGIN", "CRAM-MD5"):
        s = smtplib.SMTP(name, smtp, timeout=60)
        s.starttls(context=ctx)
        s.user, s.password = alice
        s.auth(mech, getattr(s, "auth_" + mech.lower().replace("-", "_")))
        tags.append(str(uuid.uuid4()))
        s.sendmail("alice@example.test", ["bob@example.test"], message(tags[-1]))
        s.quit()
    s = smtplib.SMTP_SSL(name, smtps, context=ctx, timeout=60)
    s.login(*alice)
    tags.append(str(uuid.uuid4()))
    s.sendmail("alice@example.test", ["bob@example.test"], message(tags[-1]))
    # Nothing goes elsewhere, not even for a logged-in user.
    try:
        s.sendmail("alice@example.test", ["someone@elsewhere.invalid"], "Subject: x\r\n\r\nx\r\n")
        raise AssertionError("mail to another domain was taken")
    except smtplib.SMTPRecipientsRefused:
        pass
    s.quit()

    # Each message reaches bob's mailbox; delivery runs in the background.
    deadline = time.monotonic() + 60
    while True:
        p = pop_login(poplib.POP3(host, pop3, timeout=60), bob)
        found = {}
        for i in range(1, p.stat()[0] + 1):
            text = b"\n".join(p.retr(i)[1]).decode()
            for tag in tags:
                if f"smoke {tag}" in text:
                    found[tag] = i
                    check(text.endswith("\n.a line with a dot"), "the dot line came back altered")
        if len(found) == len(tags) or time.monotonic() > deadline:
            break
        p.quit()
        time.sleep(0.1)
    for i in found.values():  # leave bob's mailbox as it was
        p.dele(i)
    p.quit()
    check(len(found) == len(tags), f"{len(found)} of {len(tags)} messages arrived")
    print("servers answer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
