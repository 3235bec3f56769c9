# The dovecot test server for the mail tests, sourced by scripts/test-servers.
#
# start_dovecot DIR ENV_FILE: dovecot in DIR/dovecot, run as the dovecot user, on free
# 127.0.0.1 ports: IMAP and POP3 in plain text with STARTTLS, IMAPS and POP3S with TLS
# from the first byte, the certificate of scripts/test-ca. One passwd-file user whose
# password holds & " : and %, and a Maildir the tests fill (world-writable, so a test
# need not run as dovecot). Writes to ENV_FILE:
#   QUILLON_DOVECOT_HOST QUILLON_DOVECOT_IMAP_PORT QUILLON_DOVECOT_IMAPS_PORT
#   QUILLON_DOVECOT_POP3_PORT QUILLON_DOVECOT_POP3S_PORT QUILLON_DOVECOT_USER
#   QUILLON_DOVECOT_PASSWORD QUILLON_DOVECOT_MAILDIR QUILLON_DOVECOT_CA_DIR
# stop_dovecot DIR: stops it.

start_dovecot() {
    local dir=$1/dovecot env_file=$2 imap imaps pop3 pop3s user=mailtester password uid gid
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    command -v dovecot >/dev/null || { echo "test-servers: dovecot is not installed (apt-get install dovecot-imapd dovecot-pop3d)" >&2; return 1; }
    imap=$(free_port)
    imaps=$(free_port)
    pop3=$(free_port)
    pop3s=$(free_port)
    # Every character a log-in must carry through quoting: & " : % and a space.
    password="p&ss\"wo:rd% $(new_password)"
    uid=$(id -u dovecot)
    gid=$(id -g dovecot)
    mkdir -p "$dir/run" "$dir/state" "$dir/mail/Maildir/cur" "$dir/mail/Maildir/new" "$dir/mail/Maildir/tmp"
    bash "$root/scripts/test-ca" "$dir/ca" >/dev/null
    cp "$dir/ca/server.pem" "$dir/ca/server.key" "$dir/"
    # passwd-file: user:{PLAIN}password:uid:gid::home — ":" in the password would end the
    # field, so the password is stored as its SHA512-CRYPT hash.
    local hash
    hash=$(doveadm pw -s SHA512-CRYPT -p "$password")
    printf '%s:%s:%s:%s::%s::\n' "$user" "$hash" "$uid" "$gid" "$dir/mail" >"$dir/users"
    cat >"$dir/dovecot.conf" <<CONF
base_dir = $dir/run
state_dir = $dir/state
instance_name = quillon-test-$$
listen = 127.0.0.1
protocols = imap pop3
log_path = $dir/dovecot.log
info_log_path = $dir/dovecot.log
default_internal_user = dovecot
default_internal_group = dovecot
default_login_user = dovecot
disable_plaintext_auth = no
auth_mechanisms = plain login
ssl = yes
ssl_cert = <$dir/server.pem
ssl_key = <$dir/server.key
mail_location = maildir:~/Maildir
mail_uid = $uid
mail_gid = $gid
first_valid_uid = 1
pop3_uidl_format = %08Xu%08Xv
passdb {
  driver = passwd-file
  args = scheme=SHA512-CRYPT $dir/users
}
userdb {
  driver = passwd-file
  args = $dir/users
}
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = $imap
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $imaps
    ssl = yes
  }
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $pop3
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $pop3s
    ssl = yes
  }
}
service anvil {
  chroot =
}
service imap-login {
  chroot =
}
service pop3-login {
  chroot =
}
CONF
    sample_messages "$dir/mail/Maildir/new"
    chown -R dovecot: "$dir"
    chmod 755 "$dir"
    chmod 600 "$dir/server.key"
    # The tests write messages as whoever runs them.
    chmod -R a+rwX "$dir/mail"
    chmod 644 "$dir/ca/ca.pem" "$dir/ca/other-ca.pem"
    chmod 755 "$dir/ca"
    runuser -u dovecot -- dovecot -c "$dir/dovecot.conf" >"$dir/start.log" 2>&1 ||
        { cat "$dir/start.log" "$dir/dovecot.log" >&2 2>/dev/null; return 1; }
    if ! wait_for 30 python3 -c "import socket; socket.create_connection(('127.0.0.1', $imap), 1).close()"; then
        cat "$dir/dovecot.log" >&2 2>/dev/null
        return 1
    fi
    cat >>"$env_file" <<ENV
QUILLON_DOVECOT_HOST=127.0.0.1
QUILLON_DOVECOT_IMAP_PORT=$imap
QUILLON_DOVECOT_IMAPS_PORT=$imaps
QUILLON_DOVECOT_POP3_PORT=$pop3
QUILLON_DOVECOT_POP3S_PORT=$pop3s
QUILLON_DOVECOT_USER=$user
QUILLON_DOVECOT_PASSWORD='${password//\'/\'\\\'\'}'
QUILLON_DOVECOT_MAILDIR=$dir/mail/Maildir
QUILLON_DOVECOT_CA_DIR=$dir/ca
ENV
    echo "test-servers: dovecot listening on 127.0.0.1:$imap (IMAP), $imaps (IMAPS), $pop3 (POP3), $pop3s (POP3S)" >&2
}

# A few messages in the inbox, so that a mail export right after the start has something
# to read (the mail tests replace them with their own).
sample_messages() {
    local new=$1
    cat >"$new/1704100000.M1P1.sample" <<'MSG'
From: Shop Orders <orders@shop.example>
To: mailtester@localhost
Subject: Order 4711 confirmed
Date: Mon, 01 Jan 2024 10:00:00 +0100
Message-ID: <4711@shop.example>
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: 8bit

Dear Müller GmbH,
your order 4711 (3 items, 1250.50 EUR) is confirmed.
MSG
    cat >"$new/1704200000.M2P1.sample" <<'MSG'
From: "Anna Novák" <anna@example.com>
To: mailtester@localhost
Subject: =?UTF-8?Q?R=C3=BCckfrage_zur_Lieferung?=
Date: Tue, 02 Jan 2024 08:30:00 +0100
Message-ID: <q1@example.com>
X-Priority: 1
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="b1"

--b1
Content-Type: text/plain; charset=utf-8

Can you deliver after 18:00?
--b1
Content-Type: text/csv; name="items.csv"
Content-Disposition: attachment; filename="items.csv"
Content-Transfer-Encoding: base64

c2t1LHF0eQpTS1UtMDAwMDEsMgo=
--b1--
MSG
    cat >"$new/1704300000.M3P1.sample" <<'MSG'
From: backup@shop.example
To: mailtester@localhost
Subject: Nightly backup done
Date: Wed, 03 Jan 2024 03:00:00 +0000
Message-ID: <b3@shop.example>

120000 orders, 2000 customers.
MSG
}

stop_dovecot() {
    local dir=$1/dovecot
    [ -f "$dir/dovecot.conf" ] || return 0
    runuser -u dovecot -- dovecot -c "$dir/dovecot.conf" stop >/dev/null 2>&1 || true
    wait_for 10 bash -c "! [ -e '$dir/run/master.pid' ]" || true
}
