# The sample shop database in the test servers, for scripts/test-servers (sourced there,
# not run): data/make_sample_db.py with 2,000 orders (a few seconds to load), loaded into
# a database "shop" of PostgreSQL and MariaDB that the test user owns, and into the
# Firebird database file DIR/firebird/shop.fdb. Writes to the environment file:
#
#   QUILLON_SHOP_DATABASE (shop) QUILLON_SHOP_SQLITE (the SQLite file it was made from)
#   QUILLON_FIREBIRD_SHOP (host/port:path of the Firebird database)

load_sample_shop() {
    local dir=$1 want_pg=$2 want_maria=$3 want_firebird=$4 root sample
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    sample=$dir/sample
    mkdir -p "$sample"
    python3 "$root/data/make_sample_db.py" "$sample/shop.db" --orders 2000 >/dev/null || return 1
    chmod 755 "$sample"
    chmod 644 "$sample/shop.db"
    printf 'QUILLON_SHOP_DATABASE=shop\nQUILLON_SHOP_SQLITE=%s\n' "$sample/shop.db" >>"$env_file"
    if [ "$want_pg" = 1 ]; then
        local pg_port bin
        bin=$(pg_bindir)
        pg_port=$(sed -n 's/^QUILLON_PG_PORT=//p' "$env_file")
        runuser -u postgres -- "$bin/psql" -h "$dir/postgres/socket" -p "$pg_port" -U postgres -d postgres -q \
            -c "CREATE DATABASE shop OWNER quillon ENCODING 'UTF8'" >/dev/null || return 1
        python3 "$root/data/load_sample_shop.py" postgres "$sample/shop.db" |
            runuser -u postgres -- "$bin/psql" -h "$dir/postgres/socket" -p "$pg_port" -U quillon -d shop -q \
                -v ON_ERROR_STOP=1 >"$sample/postgres.log" 2>&1 ||
            { cat "$sample/postgres.log" >&2; return 1; }
    fi
    if [ "$want_maria" = 1 ]; then
        local socket=$dir/mariadb/run/mysqld.sock
        mariadb --socket="$socket" -u root -e "CREATE DATABASE shop CHARACTER SET utf8mb4;
            GRANT ALL ON shop.* TO 'quillon'@'127.0.0.1';" || return 1
        python3 "$root/data/load_sample_shop.py" mariadb "$sample/shop.db" |
            mariadb --socket="$socket" -u root --default-character-set=utf8mb4 shop >"$sample/mariadb.log" 2>&1 ||
            { cat "$sample/mariadb.log" >&2; return 1; }
    fi
    if [ "$want_firebird" = 1 ]; then
        local fb_port fb_password database
        fb_port=$(sed -n 's/^QUILLON_FIREBIRD_PORT=//p' "$env_file")
        fb_password=$(sed -n 's/^QUILLON_FIREBIRD_PASSWORD=//p' "$env_file")
        database="127.0.0.1/$fb_port:$dir/firebird/shop.fdb"
        {
            echo "CREATE DATABASE '$database' USER 'SYSDBA' PASSWORD '$fb_password' DEFAULT CHARACTER SET UTF8;"
            python3 "$root/data/load_sample_shop.py" firebird "$sample/shop.db"
        } | FIREBIRD_LOCK=$dir/firebird/root/lock FIREBIRD_TMP=$dir/firebird/root/tmp \
            isql-fb -q -bail >"$sample/firebird.log" 2>&1 ||
            { cat "$sample/firebird.log" >&2; return 1; }
        echo "QUILLON_FIREBIRD_SHOP=$database" >>"$env_file"
    fi
    echo "test-servers: sample shop database loaded" >&2
}
