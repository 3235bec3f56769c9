# Firebird 3 for scripts/test-servers (sourced there, not run): a server of its own in
# DIR/firebird on a free loopback port, with its own root (configuration copies, links to
# the packaged plugins and character sets), lock and temporary folders, and a security
# database whose SYSDBA password is made up for this run. It runs in the foreground as
# the firebird user and is stopped by its pid. Writes to the environment file:
#
#   QUILLON_FIREBIRD_HOST QUILLON_FIREBIRD_PORT QUILLON_FIREBIRD_USER
#   QUILLON_FIREBIRD_PASSWORD QUILLON_FIREBIRD_ROOT (use it as FIREBIRD, with
#   FIREBIRD_LOCK=ROOT/lock and FIREBIRD_TMP=ROOT/tmp, to share the server's locks)

firebird_home() {
    local dir
    for dir in /usr/lib/x86_64-linux-gnu/firebird/3.0 /usr/lib/aarch64-linux-gnu/firebird/3.0; do
        if [ -x /usr/sbin/firebird ] && [ -e "$dir/plugins/libEngine12.so" ]; then
            echo "$dir"
            return 0
        fi
    done
    echo "test-servers: Firebird 3 is not installed (apt-get install firebird3.0-server firebird3.0-utils)" >&2
    return 1
}

start_firebird() {
    local dir=$1/firebird home port password
    home=$(firebird_home) || return 1
    port=$(free_port)
    password=$(new_password)
    mkdir -p "$dir/root" "$dir/root/lock" "$dir/root/tmp"
    cp "$home/firebird.msg" "$dir/root/"
    cp "$home/plugins.conf" "$dir/root/"
    ln -s "$home/plugins" "$dir/root/plugins"
    ln -s "$home/intl" "$dir/root/intl"
    # The packaged configuration without the settings this server sets itself.
    grep -v -E '^[[:space:]]*(RemoteServicePort|RemoteBindAddress|SecurityDatabase)[[:space:]]*=' \
        "$home/firebird.conf" >"$dir/root/firebird.conf"
    cat >>"$dir/root/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $dir/root/security3.fdb
CONF
    # The security database, made by the embedded engine, with the one user SYSDBA.
    (
        export FIREBIRD=$dir/root FIREBIRD_LOCK=$dir/root/lock FIREBIRD_TMP=$dir/root/tmp
        {
            echo "create database '$dir/root/security3.fdb' user 'SYSDBA';"
            cat /usr/share/firebird/3.0/security.sql
            echo "commit;"
        } | isql-fb -q >"$dir/security.log" 2>&1 &&
            echo "create user SYSDBA password '$password'; commit;" |
            isql-fb -q -user SYSDBA "$dir/root/security3.fdb" >>"$dir/security.log" 2>&1
    ) || { cat "$dir/security.log" >&2; return 1; }
    # Tests make databases in their own folders and open them embedded and through the
    # server alike: the lock and temporary folders are open to both.
    chown -R firebird: "$dir"
    chmod 1777 "$dir/root/lock" "$dir/root/tmp"
    chmod 755 "$dir" "$dir/root"
    FIREBIRD=$dir/root FIREBIRD_LOCK=$dir/root/lock FIREBIRD_TMP=$dir/root/tmp \
        runuser -u firebird -- /usr/sbin/firebird >"$dir/server.log" 2>&1 &
    echo $! >"$dir/server.pid"
    if ! wait_for 30 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port"; then
        cat "$dir/server.log" >&2
        return 1
    fi
    cat >>"$env_file" <<EOF2
QUILLON_FIREBIRD_HOST=127.0.0.1
QUILLON_FIREBIRD_PORT=$port
QUILLON_FIREBIRD_USER=SYSDBA
QUILLON_FIREBIRD_PASSWORD=$password
QUILLON_FIREBIRD_ROOT=$dir/root
EOF2
    echo "test-servers: Firebird listening on 127.0.0.1:$port" >&2
}

stop_firebird() {
    local dir=$1/firebird pid
    [ -f "$dir/server.pid" ] || return 0
    pid=$(cat "$dir/server.pid" 2>/dev/null || true)
    [ -n "$pid" ] || return 0
    # runuser's child is the server: stop both, the server first.
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill -TERM "$pid" 2>/dev/null || true
    wait_for 30 bash -c "! kill -0 $pid" || kill -KILL "$pid" 2>/dev/null || true
}
