"""What the tool tests against the private mail servers share: the
servers' env file, the stored password form, and running derur-tool."""
import base64
import hashlib
import shlex
import subprocess


def read_env(path):
    env = {}
    with open(path) as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep:
                env[key] = shlex.split(value)[0] if value else ""
    return env


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def scramble(user, password):
    """The stored form of a password: "=" + base64 of the CP932 bytes XORed with MD5(user)."""
    key = hashlib.md5(user.encode("cp932")).digest()
    data = bytes(b ^ key[i % 16] for i, b in enumerate(password.encode("cp932")))
    return "=" + base64.b64encode(data).decode()


def run_tool(tool, home, *args, ok=True):
    """stdout and stderr of derur-tool --home HOME ARGS..., checking its exit status."""
    p = subprocess.run([tool, "--home", home, *args], capture_output=True, timeout=300)
    out, err = p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    check((p.returncode == 0) == ok, f"{args}: exit {p.returncode}\n{err[-3000:]}")
    return out, err


def write_profile(home, lines):
    """Dudo.ini from its lines, in CP932 with CR LF as the program writes it."""
    with open(f"{home}/Dudo.ini", "wb") as f:
        f.write(("\r\n".join(l for l in lines if l) + "\r\n").encode("cp932"))
