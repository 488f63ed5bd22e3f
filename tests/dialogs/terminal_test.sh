#!/bin/bash
# The dialog manager on a real terminal: tmux at 80 x 24. Each screen is
# compared with its committed capture (golden/NAME.txt: the pane's text,
# then a line with the cursor's place), keys go in as a person types them,
# and a program without a usable terminal fails at once with a clear line.
#   terminal_test.sh BIN_DIR [--update]   (--update rewrites the captures)
set -u
BIN=$1
UPDATE=${2:-}
HERE=$(cd "$(dirname "$0")" && pwd)
GOLDEN=$HERE/golden
MODULE=$BIN/libseclayer.so
SHOW=$BIN/dialog_show
WORK=$(mktemp -d)
# The module's start-up writes to the sample host's logs: keep them here.
export SAMPLE_HOST_DIR=$WORK
cp "$BIN/strings.txt" "$WORK/"
SOCKET=dialogs-$$
failures=0
# Upper bound, in tenths of a second, for anything the script waits for: a
# loaded two-core machine running the sanitizer build is slow to start.
WAIT_TENTHS=600
trap 'tmux -L $SOCKET kill-server 2>/dev/null; rm -rf "$WORK"' EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

cat >"$WORK/tmux.conf" <<'CONF'
set -g status off
set -s escape-time 0
set -g default-terminal screen
set -g remain-on-exit off
CONF

# start NAME COMMAND...: runs the command in a fresh 80 x 24 session; its exit
# status lands in $WORK/NAME.rc.
start() {
    local name=$1 command
    shift
    printf -v command '%q ' "$@"
    rm -f "$WORK/$name.rc"
    tmux -L "$SOCKET" -f "$WORK/tmux.conf" new-session -d -s "$name" -x 80 -y 24 \
        "$command 2>$WORK/$name.err; echo \$? >$WORK/$name.rc; sleep 60"
}

capture() {
    tmux -L "$SOCKET" capture-pane -p -t "$1"
    tmux -L "$SOCKET" display-message -p -t "$1" 'cursor #{cursor_x},#{cursor_y} shown #{cursor_flag}'
}

# wait_for NAME TEXT: until the pane shows TEXT.
wait_for() {
    for _ in $(seq $WAIT_TENTHS); do
        capture "$1" | grep -qF -- "$2" && return 0
        sleep 0.1
    done
    fail "$1: never showed '$2'"
    capture "$1"
    return 1
}

# compare NAME GOLDEN: the pane against golden/GOLDEN.txt, once the program
# has drawn it (a screen caught mid-draw is not yet a difference).
compare() {
    local actual=$WORK/$2.actual
    if [ "$UPDATE" = --update ]; then
        # the screen settles: two captures in a row agree
        capture "$1" >"$actual"
        for _ in $(seq 20); do
            sleep 0.1
            capture "$1" >"$actual.2"
            cmp -s "$actual" "$actual.2" && break
            mv "$actual.2" "$actual"
        done
        cp "$actual" "$GOLDEN/$2.txt"
        return
    fi
    for _ in $(seq $WAIT_TENTHS); do
        capture "$1" >"$actual"
        cmp -s "$GOLDEN/$2.txt" "$actual" && return
        sleep 0.1
    done
    if ! diff -u "$GOLDEN/$2.txt" "$actual"; then
        fail "$2: the screen differs from golden/$2.txt"
    fi
}

keys() {
    tmux -L "$SOCKET" send-keys -t "$1" "${@:2}"
}

# finish NAME STATUS: the program ended with STATUS.
finish() {
    for _ in $(seq $WAIT_TENTHS); do
        [ -s "$WORK/$1.rc" ] && break
        sleep 0.1
    done
    local status
    status=$(cat "$WORK/$1.rc" 2>/dev/null)
    [ "$status" = "$2" ] || fail "$1: exit status '$status', expected $2"
    [ -s "$WORK/$1.err" ] && { fail "$1: wrote to standard error:"; cat "$WORK/$1.err"; }
    tmux -L "$SOCKET" kill-session -t "$1" 2>/dev/null
}

# Each of the six, then Escape, which gives 2 in every one.
for name in SSL_ACTIVATE SSL_GEN_CERT SSL_CERT_DONE SSL_CONFIG SSL_INSTALL_CERT SSL_NEW_CERT; do
    start "$name" "$SHOW" "$MODULE" "$name"
    wait_for "$name" "Sample SSL (v1.10 [Not for Export])" && compare "$name" "$name"
    keys "$name" Escape
    finish "$name" 2
done

# The two explanation boxes with the host's texts: on 80 x 24 each shows
# its whole text, the last line ("Choose OK ...", "Save the certificate
# ...") above the box's lower edge, no part of it behind the scroll bar.
host_text() {
    printf '%b' "$(sed -n "s/^$1=//p" "$BIN/strings.txt")"
}
activate_text=$(host_text 4500)
done_text=$(host_text 4501 | sed 's|%s|/srv/mail-host/SSL/SERVER.CSR|')
for case in "SSL_ACTIVATE|activate_text|Choose OK to continue" \
    "SSL_CERT_DONE|done_text|Save the certificate the authority signs"; do
    IFS='|' read -r name variable last <<<"$case"
    start "$name-explained" "$SHOW" --explanation "${!variable}" "$MODULE" "$name"
    wait_for "$name-explained" "$last" && compare "$name-explained" "$name-explained"
    keys "$name-explained" Escape
    finish "$name-explained" 2
done

# Typing into SSL_GEN_CERT: a scrolling field, masked fields, Tab and
# Shift-Tab, the editing keys; Enter in a field gives 1.
start typed "$SHOW" "$MODULE" SSL_GEN_CERT
wait_for typed "Host Name:"
keys typed -l "mail.example.org"
keys typed Tab
keys typed -l "postmaster@example.org"
keys typed Tab
keys typed -l "Example Company"
keys typed Tab Tab Tab Tab
keys typed -l "USA"
keys typed BSpace Left Left Delete
keys typed Tab
keys typed -l "secret"
keys typed Tab
keys typed -l "secret"
keys typed BTab BTab BTab BTab BTab
keys typed -l "Sales"
compare typed SSL_GEN_CERT_typed
keys typed Enter
finish typed 1

# The terminal shrinks below what the dialog needs, then grows again.
start resized "$SHOW" "$MODULE" SSL_GEN_CERT
wait_for resized "Host Name:"
tmux -L "$SOCKET" resize-window -t resized -x 50 -y 12
wait_for resized "too small" && compare resized too_small
tmux -L "$SOCKET" resize-window -t resized -x 80 -y 24
wait_for resized "Host Name:" && compare resized SSL_GEN_CERT
keys resized Escape
finish resized 2

# A message box, and the help viewer scrolled down a page.
start message "$SHOW" --message "A required field is empty."
wait_for message "A required field is empty." && compare message message_box
keys message Enter
finish message 1
start help "$SHOW" --help "$HERE/sample.hlp"
wait_for help "Help: Contents" && compare help help_contents
keys help Escape
finish help 1
start topic "$SHOW" --help "$HERE/sample.hlp" 11
wait_for topic "Help: Installing" && compare topic help_topic_11
keys topic Escape
finish topic 1

# F1 from the terminal reaches the hooks, which open help once; Escape
# closes the viewer and the dialog takes keys again.
start f1 "$SHOW" --f1-help "$HERE/sample.hlp" "$MODULE" SSL_CONFIG
wait_for f1 "Return to Previous Menu"
keys f1 F1
wait_for f1 "Help: Contents"
keys f1 Escape
wait_for f1 "Return to Previous Menu" && compare f1 SSL_CONFIG
keys f1 Tab Enter
finish f1 104

# No usable terminal: -1 at once, one clear line, nothing on standard output.
expect_no_terminal() {
    local name=$1 reason=$2
    local line="DialogBoxParamA(SSL_ACTIVATE): the dialog cannot be shown: $reason"
    [ "$(cat "$WORK/$name.rc")" = 255 ] || fail "$name: exit status $(cat "$WORK/$name.rc"), expected 255"
    [ "$(cat "$WORK/$name.err")" = "$line" ] || fail "$name: standard error '$(cat "$WORK/$name.err")'"
    [ -s "$WORK/$name.out" ] && fail "$name: wrote to standard output: $(od -c "$WORK/$name.out" | head -3)"
}
timeout 60 "$SHOW" "$MODULE" SSL_ACTIVATE </dev/null >"$WORK/stdin.out" 2>"$WORK/stdin.err"
echo $? >"$WORK/stdin.rc"
expect_no_terminal stdin "standard input is not a terminal"
for case in "pipe|standard output is not a terminal|TERM=screen" \
    "unset|TERM is not set|-u TERM" \
    "dumb|the terminal type \"dumb\" is unknown or cannot place the cursor|TERM=dumb" \
    "unknown|the terminal type \"no-such-terminal\" is unknown or cannot place the cursor|TERM=no-such-terminal"; do
    IFS='|' read -r name reason setting <<<"$case"
    out=$WORK/$name.out
    [ "$name" = pipe ] || out=/dev/tty
    rm -f "$WORK/$name.rc"
    tmux -L "$SOCKET" -f "$WORK/tmux.conf" new-session -d -s "$name" -x 80 -y 24 \
        "env $setting timeout 60 $SHOW $MODULE SSL_ACTIVATE >$out 2>$WORK/$name.err; echo \$? >$WORK/$name.rc; sleep 60"
    for _ in $(seq $WAIT_TENTHS); do [ -s "$WORK/$name.rc" ] && break; sleep 0.1; done
    : >"$WORK/$name.out.tty"
    [ "$name" = pipe ] || touch "$WORK/$name.out"
    expect_no_terminal "$name" "$reason"
    # Nothing reached the terminal either.
    if capture "$name" | head -24 | grep -q '[^[:space:]]'; then
        fail "$name: the terminal shows something"
        capture "$name"
    fi
    tmux -L "$SOCKET" kill-session -t "$name" 2>/dev/null
done

# A program driven by a script named in the environment needs no terminal:
# the dump goes to the transcript, nothing to standard output.
printf 'expect dialog SSL_NEW_CERT\nkey Tab\ndump after Tab\nkey Enter\n' >"$WORK/script.txt"
WINPLAT_DIALOG_SCRIPT=$WORK/script.txt WINPLAT_DIALOG_TRANSCRIPT=$WORK/transcript.txt \
    timeout 60 "$SHOW" "$MODULE" SSL_NEW_CERT </dev/null >"$WORK/scripted.out" 2>"$WORK/scripted.err"
status=$?
[ "$status" = 6 ] || fail "scripted: exit status $status, expected 6"
[ -s "$WORK/scripted.out" ] && fail "scripted: wrote to standard output"
[ -s "$WORK/scripted.err" ] && { fail "scripted: wrote to standard error:"; cat "$WORK/scripted.err"; }
expected_stack='--- stack
SSL_NEW_CERT "Sample SSL (v1.10 [Not for Export])" focus 6 owner none
--- controls
101 static "If you continue, your existing server certificate will be destroyed.\n\nAre you sure that you want to continue?"
7 button "&No"
6 button "&Yes"
---'
[ "$(sed -n '/^--- stack$/,$p' "$WORK/transcript.txt")" = "$expected_stack" ] ||
    { fail "scripted: transcript"; cat "$WORK/transcript.txt"; }
[ "$(sed -n '1p;11p' "$WORK/transcript.txt")" = "=== after Tab
|               [>   Yes   <]     [    No    ]               |" ] ||
    { fail "scripted: transcript screen"; cat "$WORK/transcript.txt"; }
WINPLAT_DIALOG_SCRIPT=$WORK/no-such-script.txt timeout 60 "$SHOW" "$MODULE" SSL_NEW_CERT \
    </dev/null >"$WORK/unreadable.out" 2>"$WORK/unreadable.err"
status=$?
[ "$status" = 255 ] || fail "unreadable script: exit status $status, expected 255"
[ "$(cat "$WORK/unreadable.err")" = "DialogBoxParamA(SSL_NEW_CERT): the dialog cannot be shown: the dialog script \"$WORK/no-such-script.txt\" cannot be read" ] ||
    fail "unreadable script: standard error '$(cat "$WORK/unreadable.err")'"

[ "$failures" -eq 0 ] && echo "All terminal checks passed." && exit 0
echo "$failures terminal check(s) failed."
exit 1
