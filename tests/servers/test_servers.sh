#!/bin/bash
# Private mail servers for the integration tests, on 127.0.0.1 only.
#
#   test_servers.sh start DIR   write fresh configurations under DIR, start a
#                               Dovecot (POP3, LMTP, SASL) and a Postfix (SMTP),
#                               then write DIR/servers.env
#   test_servers.sh stop DIR    stop both by the pids recorded under DIR
#
# Ports are BASE + 110 (POP3, STLS), 995 (POP3 over TLS), 587 (SMTP, STARTTLS),
# 465 (SMTP over TLS) and 24 (LMTP). BASE comes from the environment variable
# TEST_PORT_BASE (default 21000); when one of those ports is taken, the next
# bases 1000 apart are tried, so read the ports from servers.env.
#
# servers.env holds KEY='value' lines, for a shell to source: MAIL_HOST,
# TLS_NAME (the name the certificate carries), MAIL_DOMAIN, the five *_PORT
# keys, LMTP_SOCKET, TLS_CA, MAIL_USERS, and per user NAME_PASS and
# MAILDIR_NAME. It exists only while the servers run.
#
# Users, with plain passwords so that APOP and CRAM-MD5 work: alice /
# alice-secret, bob / "b0b pass", carol / carol-secret, at example.test.
# Mail for them arrives by SMTP or LMTP; every other destination is refused,
# so nothing leaves the machine.
#
# Needs root and dovecot-core, dovecot-pop3d, dovecot-lmtpd, postfix,
# openssl, iproute2. Without root, start exits with 77 (skipped).
set -euo pipefail
umask 022   # the servers' own users read the users file and write the mailboxes

readonly SKIPPED=77
readonly USERS=(alice bob carol)
declare -A PASS=([alice]='alice-secret' [bob]='b0b pass' [carol]='carol-secret')
readonly DOMAIN=example.test

say() { echo "test_servers: $*" >&2; }
die() { say "$*"; exit 1; }
usage() { die "usage: test_servers.sh start|stop DIR"; }

cmd=${1:-}; dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then usage; fi
if [ "$cmd" = stop ] && [ ! -d "$dir" ]; then echo "nothing to stop"; exit 0; fi
mkdir -p "$dir"; dir=$(cd "$dir" && pwd)
case $dir in *"'"*) die "DIR must not contain a single quote: $dir" ;; esac
D=$dir/dovecot; P=$dir/postfix; T=$dir/tls
ENV_FILE=$dir/servers.env
DOVECOT_PID=$D/run/master.pid
POSTFIX_PID=$P/spool/pid/master.pid

pid_in() { if [ -s "$1" ]; then tr -dc '0-9' < "$1"; fi; return 0; }

# Each daemon of this DIR, masters and children alike, works in DIR's run
# or queue folder, and no other process does: that tells a reused pid from
# ours, and finds the children a killed master left behind.
our_processes() {
    find /proc -mindepth 2 -maxdepth 2 -name cwd \( -lname "$D/run" -o -lname "$D/run/*" \
        -o -lname "$P/spool" -o -lname "$P/spool/*" \) 2>/dev/null | cut -d/ -f3 || true   # find trips over exiting pids
}
is_ours() { [ -n "$1" ] && our_processes | grep -x -- "$1" >/dev/null; }

# until_true SECONDS COMMAND...: polls every 20 ms, fails when time runs out.
until_true() {
    local n=$(( $1 * 50 )); shift
    until "$@"; do
        n=$((n - 1)); [ $n -gt 0 ] || return 1
        sleep 0.02
    done
}

none_alive() { local p; for p; do kill -0 "$p" 2>/dev/null && return 1; done; return 0; }
port_taken() { ss -Hltn "sport = :$1" 2>/dev/null | grep -q .; }
ports_free() { local p; for p; do port_taken "$p" && return 1; done; return 0; }
dovecot_listening() { port_taken "$POP3" && port_taken "$POP3S" && port_taken "$LMTP"; }
postfix_listening() { port_taken "$SMTP" && port_taken "$SMTPS"; }

stop_all() {
    rm -f "$ENV_FILE"   # tests read its absence as "no servers"
    local pid masters=() left
    for pid in "$(pid_in "$POSTFIX_PID")" "$(pid_in "$DOVECOT_PID")"; do
        is_ours "$pid" && masters+=("$pid")
    done
    if [ ${#masters[@]} -gt 0 ]; then
        # Both masters end their children on TERM; they shut down side by side.
        kill -TERM "${masters[@]}" 2>/dev/null || true
        until_true 10 none_alive "${masters[@]}" || say "a master ignored TERM for 10 s: killing"
    fi
    # What is left: the masters if they hung, and anything that outlived
    # them, such as a mail session (it works in the user's home, but stays
    # in its master's session).
    left=$( { our_processes
              [ ${#masters[@]} -eq 0 ] || ps -o pid= -s "$(IFS=,; echo "${masters[*]}")" || true
            } | tr -d ' ' | sort -u)
    if [ -n "$left" ]; then
        # shellcheck disable=SC2086
        kill -KILL $left 2>/dev/null || true
        # shellcheck disable=SC2086
        until_true 5 none_alive $left || die "processes survived KILL: $left"
    fi
    return 0
}

# tail_logs FILE...: the end of each log that has something, for a failed start.
tail_logs() {
    local f
    for f; do [ -s "$f" ] && { echo "--- $f"; tail -n 25 "$f"; } >&2; done
    return 0
}
start_failed() { say "$1"; shift; tail_logs "$@"; stop_all; exit 1; }

check_reachable() {
    # A socket path holds at most 107 bytes; this one is the longest.
    local longest=$D/run/token-login/tokenlogin
    [ ${#longest} -le 100 ] || die "DIR is too long for socket paths under it: $dir"
    # dovecot, dovenull, nobody and postfix must reach everything under DIR.
    local up=$dir mode
    while [ "$up" != / ]; do
        up=$(dirname "$up"); mode=$(stat -c %A "$up")
        case ${mode:9:1} in x|t) ;; *) die "$up cannot be searched by other users ($mode)" ;; esac
    done
}

pick_ports() {
    local base=${TEST_PORT_BASE:-21000} tries=8
    while :; do
        POP3=$((base + 110)) POP3S=$((base + 995)) SMTP=$((base + 587))
        SMTPS=$((base + 465)) LMTP=$((base + 24))
        [ $POP3S -le 65535 ] || break
        ports_free $POP3 $POP3S $SMTP $SMTPS $LMTP && { BASE=$base; return 0; }
        say "a port of base $base is taken, trying $((base + 1000))"
        tries=$((tries - 1)); [ $tries -gt 0 ] || break
        base=$((base + 1000))
    done
    die "no free ports from base ${TEST_PORT_BASE:-21000} on"
}

make_certificate() {
    # Only a DNS name: tests reach "localhost" to pass name checks and
    # "127.0.0.1" to see them fail.
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=localhost" \
        -addext "subjectAltName=DNS:localhost" \
        -keyout "$T/key.pem" -out "$T/cert.pem" 2>"$T/openssl.log" ||
        { tail_logs "$T/openssl.log"; die "openssl could not make the certificate"; }
    chmod 600 "$T/key.pem"
}

write_dovecot() {
    local u
    for u in "${USERS[@]}"; do printf '%s:{PLAIN}%s::::::\n' "$u" "${PASS[$u]}"; done > "$D/users"
    chown nobody:nogroup "$D/mail"
    cat > "$D/dovecot.conf" <<EOF
instance_name = derur-test-$BASE
base_dir = $D/run
state_dir = $D/state
listen = 127.0.0.1
protocols = pop3 lmtp
log_path = $D/dovecot.log
auth_verbose = yes

ssl = yes
ssl_cert = <$T/cert.pem
ssl_key = <$T/key.pem
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no

auth_mechanisms = plain login cram-md5 apop
auth_username_format = %Ln
passdb {
  driver = passwd-file
  args = scheme=PLAIN $D/users
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=$D/mail/%u
}
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv

# Tests log in wrongly on purpose: no delay after a failure and no penalty
# that grows per address.
auth_failure_delay = 0
login_trusted_networks = 127.0.0.0/8
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}

service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $POP3
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $POP3S
    ssl = yes
  }
}
service lmtp {
  unix_listener lmtp {
    mode = 0666
  }
  inet_listener lmtp {
    address = 127.0.0.1
    port = $LMTP
  }
}
# Postfix asks this socket to check SMTP logins.
service auth {
  unix_listener auth-client {
    mode = 0666
  }
}
EOF
}

write_postfix() {
    local u
    cat > "$P/etc/main.cf" <<EOF
compatibility_level = 3.6
queue_directory = $P/spool
data_directory = $P/data
maillog_file = $P/postfix.log
maillog_file_prefixes = $dir
myhostname = mail.$DOMAIN
mydomain = $DOMAIN
myorigin = \$mydomain
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
mydestination =
relayhost =
alias_maps =
alias_database =
biff = no
smtputf8_enable = no
smtpd_banner = \$myhostname ESMTP test
# Small, so that a test can go over it cheaply (552 after the text).
message_size_limit = 2097152

# Only the test users' mailboxes; every other way out ends in an error.
local_transport = error:no local delivery in tests
default_transport = error:no outbound mail in tests
relay_transport = error:no outbound mail in tests
virtual_mailbox_domains = $DOMAIN
virtual_mailbox_maps = texthash:$P/etc/vmailbox
virtual_transport = lmtp:unix:$D/run/lmtp
smtpd_relay_restrictions = permit_sasl_authenticated reject_unauth_destination

smtpd_tls_cert_file = $T/cert.pem
smtpd_tls_key_file = $T/key.pem
smtpd_tls_security_level = may
smtpd_tls_auth_only = no
smtpd_tls_loglevel = 1

smtpd_sasl_auth_enable = yes
smtpd_sasl_type = dovecot
smtpd_sasl_path = $D/run/auth-client
smtpd_sasl_security_options = noanonymous

# Tests make errors on purpose and must not wait for them.
smtpd_error_sleep_time = 0
smtpd_soft_error_limit = 100
smtpd_hard_error_limit = 200
delay_warning_time = 0
queue_run_delay = 10s
minimal_backoff_time = 10s
EOF
    for u in "${USERS[@]}"; do echo "$u@$DOMAIN x"; done > "$P/etc/vmailbox"
    # No service is chrooted (fifth column "n"): the sockets live under DIR.
    cat > "$P/etc/master.cf" <<EOF
127.0.0.1:$SMTP inet n  -       n       -       -       smtpd
127.0.0.1:$SMTPS inet n -       n       -       -       smtpd
  -o smtpd_tls_wrappermode=yes
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
proxywrite unix -       -       n       -       1       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
lmtp      unix  -       -       n       -       -       lmtp
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
EOF
    chown postfix:postfix "$P/data"
    # Postfix waits until main.cf is 2 s old before it trusts it; fresh files
    # would cost that at every start.
    touch -d '-1 min' "$P/etc/main.cf" "$P/etc/master.cf" "$P/etc/vmailbox"
}

write_env() {
    local u U tmp=$ENV_FILE.tmp
    {
        echo "MAIL_HOST='127.0.0.1'"
        echo "TLS_NAME='localhost'"
        echo "MAIL_DOMAIN='$DOMAIN'"
        echo "POP3_PORT='$POP3'"
        echo "POP3S_PORT='$POP3S'"
        echo "SMTP_PORT='$SMTP'"
        echo "SMTPS_PORT='$SMTPS'"
        echo "LMTP_PORT='$LMTP'"
        echo "LMTP_SOCKET='$D/run/lmtp'"
        echo "TLS_CA='$T/cert.pem'"
        echo "MAIL_USERS='${USERS[*]}'"
        for u in "${USERS[@]}"; do
            U=${u^^}
            echo "${U}_PASS='${PASS[$u]}'"
            echo "MAILDIR_${U}='$D/mail/$u/Maildir'"
        done
    } > "$tmp"
    mv "$tmp" "$ENV_FILE"   # readers never see half a file
}

start() {
    local t0; t0=$(date +%s%N)
    if [ "$(id -u)" != 0 ]; then say "needs root: servers not started"; exit $SKIPPED; fi
    check_reachable
    stop_all   # whatever an interrupted run of this DIR left
    trap 'say "interrupted"; stop_all; exit 1' INT TERM
    pick_ports
    rm -rf "$D" "$P" "$T"
    mkdir -p "$D/run" "$D/state" "$D/mail" "$P/etc" "$P/spool" "$P/data" "$T"
    chmod 755 "$dir"
    make_certificate
    write_dovecot
    write_postfix

    # Dovecot's master keeps the stderr it was given: a pipe there would
    # never close, so every output goes to a file.
    dovecot -c "$D/dovecot.conf" </dev/null >"$D/dovecot.out" 2>&1 ||
        start_failed "dovecot did not start" "$D/dovecot.out" "$D/dovecot.log"
    until_true 30 test -S "$D/run/auth-client" -a -S "$D/run/lmtp" ||
        start_failed "dovecot made no sockets" "$D/dovecot.log"
    until_true 30 dovecot_listening ||
        start_failed "dovecot is not listening" "$D/dovecot.log"

    # Postfix reports errors only to a terminal or its log. Its first start
    # lays out the queue folders itself.
    postfix -c "$P/etc" start </dev/null >"$P/postfix.out" 2>&1 ||
        start_failed "postfix did not start" "$P/postfix.out" "$P/postfix.log"
    until_true 30 postfix_listening ||
        start_failed "postfix is not listening" "$P/postfix.log"
    is_ours "$(pid_in "$DOVECOT_PID")" || start_failed "no dovecot pid recorded" "$D/dovecot.log"
    is_ours "$(pid_in "$POSTFIX_PID")" || start_failed "no postfix pid recorded" "$P/postfix.log"

    write_env
    echo "POP3 127.0.0.1:$POP3 (STLS), :$POP3S (TLS); SMTP :$SMTP (STARTTLS), :$SMTPS (TLS); LMTP :$LMTP"
    echo "env $ENV_FILE; up in $(( ($(date +%s%N) - t0) / 1000000 )) ms"
}

case $cmd in
    start) start ;;
    stop) stop_all; echo "stopped" ;;
    *) usage ;;
esac
