"""The env file the test servers write while they run (servers.env)."""
import shlex


def read_env(path):
    """KEY='value' lines, as a shell would read them, into a dict."""
    env = {}
    with open(path) as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep:
                env[key] = shlex.split(value)[0] if value else ""
    return env
