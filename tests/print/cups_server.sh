#!/bin/sh
# A private CUPS for the printing tests: its own configuration, spool, cache, state and log
# under a scratch directory, listening on a loopback port, with a capture backend that
# writes each job's bytes into the directory its device URI names.
#
#   cups_server.sh start DIR PORT   starts cupsd in the background, waits until it answers,
#                                   sets up the test queues and prints its process id
#   cups_server.sh env DIR PORT     the environment a client needs (sh syntax)
#
# The caller stops the daemon by that process id. Queues (all raw):
#   capture   "Capture printer"   the default destination
#   shell     "Queue with shell characters", named  q;x&y$(z)|w`v`  (see SHELL_QUEUE)
#   refusing  "Refusing printer"  does not accept jobs
#   tofile    "File printer"      prints into a file: hidden from the viewer's list
# Each capture queue's jobs arrive as DIR/out/<queue dir>/job-<id>.bin.
set -eu
cmd=$1
dir=$2
port=$3

SHELL_QUEUE='q;x&y$(z)|w`v`'

client_env() {
    echo "CUPS_SERVER=127.0.0.1:$port"
    echo "CUPS_SERVERROOT=$dir/etc"
    echo "HOME=$dir/home"
}

case "$cmd" in
env)
    client_env
    exit 0
    ;;
start) ;;
*)
    echo "usage: $0 start|env DIR PORT" >&2
    exit 2
    ;;
esac

mkdir -p "$dir/etc/ppd" "$dir/spool/tmp" "$dir/cache" "$dir/state/certs" "$dir/log" \
    "$dir/out" "$dir/home" "$dir/bin"
chmod 755 "$dir" "$dir/etc" "$dir/bin"

# As root the daemon refuses to run its children as root; lp does, and lpadmin (or root)
# administers it.
if [ "$(id -u)" -eq 0 ]; then
    user=lp
    group=lp
    sysgroup=lpadmin
    getent group lpadmin >/dev/null || sysgroup=root
else
    user=$(id -un)
    group=$(id -gn)
    sysgroup=$group
fi

# ServerBin: the system's programs, and a backend folder with the capture backend added.
for d in /usr/lib/cups/*; do
    [ "$(basename "$d")" = backend ] && continue
    ln -sfn "$d" "$dir/bin/$(basename "$d")"
done
mkdir -p "$dir/bin/backend"
chmod 755 "$dir/bin/backend"
cat >"$dir/bin/backend/capture" <<'EOF'
#!/bin/sh
# capture:/DIR - writes the job's bytes to DIR/job-<id>.bin (complete once renamed).
if [ $# -eq 0 ]; then
    echo 'direct capture "Unknown" "Capture backend for tests"'
    exit 0
fi
umask 022
out=${DEVICE_URI#capture:}
tmp="$out/job-$1.part"
if [ -n "${6:-}" ]; then cat "$6" >"$tmp"; else cat >"$tmp"; fi || exit 1
mv "$tmp" "$out/job-$1.bin"
exit 0
EOF
chmod 755 "$dir/bin/backend/capture"

cat >"$dir/etc/cupsd.conf" <<EOF
Listen 127.0.0.1:$port
LogLevel warn
MaxLogSize 0
Browsing No
WebInterface No
DefaultAuthType None
DefaultPolicy open
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy open>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF

cat >"$dir/etc/cups-files.conf" <<EOF
ServerRoot $dir/etc
ServerBin $dir/bin
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/state/printcap
FileDevice Yes
User $user
Group $group
SystemGroup $sysgroup
EOF
: >"$dir/etc/client.conf"

chown -R "$user:$group" "$dir/spool" "$dir/cache" "$dir/state" "$dir/log" "$dir/etc/ppd"
chmod 1777 "$dir/out"

cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
    >"$dir/log/cupsd.out" 2>&1 &
pid=$!
# A set-up that fails half-way takes its daemon along.
trap 'status=$?; if [ $status -ne 0 ]; then kill $pid 2>/dev/null; cat "$dir/log/setup.err" >&2 2>/dev/null; fi' EXIT

eval "$(client_env | sed 's/^/export /')"

# listening: our daemon holds the socket listening on the port (another program may have
# taken the port between its choice and the daemon's start, and would answer as well).
listening() {
    local_address=$(printf '0100007F:%04X' "$port")
    inode=$(awk -v a="$local_address" '$2 == a && $4 == "0A" { print $10; exit }' /proc/net/tcp)
    [ -n "$inode" ] && ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "socket:\[$inode\]"
}

# Wait until it answers: at most 10 s.
tries=0
until listening && lpstat -r >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 $pid 2>/dev/null; then
        echo "cupsd did not start:" >&2
        cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
        kill $pid 2>/dev/null || true
        exit 1
    fi
    sleep 0.1
done

add_queue() { # name description
    q=$1
    mkdir -p "$dir/out/$2"
    chmod 777 "$dir/out/$2"
    lpadmin -p "$q" -E -v "capture:$dir/out/$2" -D "$3" 2>>"$dir/log/setup.err"
}
add_queue capture capture "Capture printer"
add_queue "$SHELL_QUEUE" shell "Queue with shell characters"
add_queue refusing refusing "Refusing printer"
lpadmin -p tofile -E -v "file:/dev/null" -D "File printer" 2>>"$dir/log/setup.err"
cupsreject refusing 2>>"$dir/log/setup.err"
lpadmin -d capture 2>>"$dir/log/setup.err"
echo $pid
