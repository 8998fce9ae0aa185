"""Expected dates from Python's email package and zoneinfo, one line out per line in.

date_oracle.py ZONE FILE, where each line of FILE is
    "D <Date header text>": prints "OK yyyy/mm/dd HH:MM" (the instant seen in ZONE,
        or the time as written when the text names no known zone), "INVALID" (no
        such date) or "NONE" (email.utils cannot read it);
    "R <Date header text>": prints "<unix seconds> <offset minutes>" or "NONE".
"""
import datetime
import email._parseaddr
import email.utils
import sys
import zoneinfo


# The public parsedate_tz reads an unknown or missing zone as UTC since 3.3;
# the reader under it still says "no zone".
parsedate_tz = getattr(email._parseaddr, "_parsedate_tz", email.utils.parsedate_tz)


def display(zone, text):
    try:
        parsed = parsedate_tz(text)
    except Exception:
        return "NONE"
    if parsed is None:
        return "NONE"
    year, month, day, hour, minute, second = parsed[:6]
    offset = parsed[9]
    try:
        when = datetime.datetime(year, month, day, hour, minute, second)
        if offset is not None:
            utc = when.replace(tzinfo=datetime.timezone.utc) - datetime.timedelta(seconds=offset)
            when = utc.astimezone(zone)
    except (ValueError, OverflowError):
        return "INVALID"
    return "OK %04d/%02d/%02d %02d:%02d" % (when.year, when.month, when.day, when.hour, when.minute)


def rfc822(text):
    try:
        when = email.utils.parsedate_to_datetime(text)
    except (TypeError, ValueError):
        return "NONE"
    if when.tzinfo is None:
        return "NONE"
    return "%d %d" % (int(when.timestamp()), int(when.utcoffset().total_seconds()) // 60)


def main():
    zone = zoneinfo.ZoneInfo(sys.argv[1])
    with open(sys.argv[2], encoding="ascii") as lines:
        for line in lines:
            kind, text = line.rstrip("\n").split(" ", 1)
            print(display(zone, text) if kind == "D" else rfc822(text))


main()
