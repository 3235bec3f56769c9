#!/usr/bin/env python3
"""Builds the bundled sample SQLite database of a small web shop.

The content depends only on the seed, so every run (and every machine) gives the same
rows. Tables:
  customers    2,000 rows: names and cities in many scripts, e-mail, dates, flags, money
  products       400 rows: prices, weights, time stamps, a small binary thumbnail
  orders     120,000 rows: the big table (time stamps, status, money, free text)
  order_items  ~300,000 rows: order lines (quantity, unit price, discount)

Values deliberately include what a text export must carry intact: double quotes,
commas, line breaks, non-ASCII letters, NULLs, empty strings, negative and large numbers.

usage: make_sample_db.py [OUTPUT.db] [--orders N] [--seed S]
"""

import argparse
import datetime as dt
import os
import random
import sqlite3
import sys

SCHEMA = """
CREATE TABLE customers (
    customer_id   INTEGER PRIMARY KEY,
    first_name    VARCHAR(40) NOT NULL,
    last_name     VARCHAR(40) NOT NULL,
    email         VARCHAR(120),
    city          VARCHAR(60),
    country       CHAR(2) NOT NULL,
    birth_date    DATE,
    signed_up_at  TIMESTAMP NOT NULL,
    is_active     BOOLEAN NOT NULL,
    credit_limit  NUMERIC(10,2),
    notes         TEXT
);
CREATE TABLE products (
    product_id    INTEGER PRIMARY KEY,
    sku           VARCHAR(16) NOT NULL UNIQUE,
    name          VARCHAR(100) NOT NULL,
    category      VARCHAR(30) NOT NULL,
    unit_price    NUMERIC(10,2) NOT NULL,
    weight_kg     DOUBLE,
    in_stock      INTEGER NOT NULL,
    discontinued  BOOLEAN NOT NULL,
    added_at      TIMESTAMP NOT NULL,
    daily_cutoff  TIME,
    thumbnail     BLOB
);
CREATE TABLE orders (
    order_id      INTEGER PRIMARY KEY,
    customer_id   INTEGER NOT NULL REFERENCES customers(customer_id),
    ordered_at    TIMESTAMP NOT NULL,
    status        VARCHAR(12) NOT NULL,
    shipping_cost NUMERIC(8,2) NOT NULL,
    total         NUMERIC(12,2) NOT NULL,
    paid          BOOLEAN NOT NULL,
    ship_to_city  VARCHAR(60),
    comment       TEXT
);
CREATE TABLE order_items (
    order_id      INTEGER NOT NULL REFERENCES orders(order_id),
    line_no       SMALLINT NOT NULL,
    product_id    INTEGER NOT NULL REFERENCES products(product_id),
    quantity      INTEGER NOT NULL,
    unit_price    NUMERIC(10,2) NOT NULL,
    discount_pct  REAL NOT NULL,
    PRIMARY KEY (order_id, line_no)
);
CREATE INDEX orders_by_customer ON orders(customer_id);
"""

FIRST_NAMES = [
    "Anna", "Ben", "Chloé", "Dmitri", "Émilie", "Farid", "Greta", "Hiroshi", "Ingrid", "José",
    "Kateřina", "Liam", "Małgorzata", "Nikolaos", "Olga", "Pedro", "Quentin", "Rania", "Søren",
    "Tomasz", "Uwe", "Valentina", "Wei", "Xóchitl", "Yusuf", "Zoë", "Ólafur", "Ahmet", "Siobhán",
    "Jürgen", "Françoise", "Ana María", "Jean-Luc", "Mary-Kate", "Björn", "Aiko", "Çağla",
]
LAST_NAMES = [
    "Müller", "Smith", "O'Brien", "García", "Novák", "Kowalski", "Rossi", "Dubois", "Jensen",
    "Papadopoulos", "Ivanova", "Yılmaz", "Nakamura", "Silva", "Andersson", "Horváth", "Nguyễn",
    "Schäfer", "D'Angelo", "van der Berg", "Łukasiewicz", "Øvergaard", "Fernández", "Wójcik",
    "Brown", "Kim", "Lefèvre", "Cohen", "Zhang", "Dvořák",
]
CITIES = [
    ("Berlin", "DE"), ("München", "DE"), ("Köln", "DE"), ("Paris", "FR"), ("Orléans", "FR"),
    ("London", "GB"), ("Dublin", "IE"), ("Madrid", "ES"), ("A Coruña", "ES"), ("Lisboa", "PT"),
    ("Praha", "CZ"), ("Kraków", "PL"), ("Łódź", "PL"), ("Wien", "AT"), ("Zürich", "CH"),
    ("København", "DK"), ("Malmö", "SE"), ("Reykjavík", "IS"), ("İstanbul", "TR"),
    ("Αθήνα", "GR"), ("Москва", "RU"), ("東京", "JP"), ("São Paulo", "BR"), ("Montréal", "CA"),
    ("New York", "US"), ("Zagreb", "HR"), ("Timișoara", "RO"), ("Hà Nội", "VN"),
]
CATEGORIES = ["Kitchen", "Garden", "Toys", "Books", "Tools", "Office", "Sports", "Audio"]
PRODUCT_WORDS = [
    "Kettle", "Trowel", "Puzzle", "Notebook", "Hammer", "Stapler", "Racket", "Speaker",
    "Teapot", "Rake", "Kite", "Atlas", "Wrench", "Lamp", "Ball", "Headphones", "Crêpe pan",
    "Café set", "Bowl", "Hose",
]
ADJECTIVES = ["Classic", "Deluxe", "Mini", "Pro", "Eco", "Retro", "Smart", "Large", "Compact"]
STATUSES = ["new", "paid", "shipped", "delivered", "cancelled", "returned"]
COMMENTS = [
    "Leave at the door",
    'Gift wrap, card says "Happy birthday!"',
    "Call before delivery, please",
    "Deliver after 18:00; ring twice",
    "Fragile\nhandle with care",
    "Rechnung an die Firma, nicht privat",
    "Livraison au 2ème étage",
    "",
    "12\" vinyl included, 7\" single missing",
    "Back door, code 4711",
]
NOTES = [
    "VIP customer",
    'Prefers "express" shipping',
    "Asked for invoices by e-mail, not post",
    "Multi-line note:\nfirst line\nsecond line",
    "Pays by bank transfer; slow, but always pays",
    "Kundennummer im Altsystem: 00817",
    "",
]


def money(rng, low, high):
    """A price with two decimals, built from whole cents so the stored value is exact."""
    return round(rng.randint(int(low * 100), int(high * 100)) / 100, 2)


def ascii_email(first, last, n):
    table = str.maketrans({
        "é": "e", "è": "e", "ë": "e", "ö": "o", "ø": "o", "ó": "o", "ü": "u", "ä": "a",
        "á": "a", "å": "a", "ç": "c", "ğ": "g", "ı": "i", "ł": "l", "ż": "z", "ř": "r",
        "š": "s", "ą": "a", "ę": "e", "ñ": "n", "ễ": "e", "ǎ": "a", "ý": "y", "í": "i",
        "ć": "c", "ń": "n", "ś": "s", "ź": "z", "ð": "d", "þ": "th", "ş": "s", "ț": "t",
    })
    local = f"{first}.{last}".lower().translate(table)
    local = "".join(c for c in local if c.isascii() and (c.isalnum() or c in ".-"))
    return f"{local}{n}@example.com"


def stamp(moment, with_millis):
    text = moment.strftime("%Y-%m-%d %H:%M:%S")
    if with_millis:
        text += f".{moment.microsecond // 1000:03d}"
    return text


def build(path, orders, seed):
    rng = random.Random(seed)
    base = dt.datetime(2019, 1, 1, 0, 0, 0)
    con = sqlite3.connect(path)
    con.executescript(SCHEMA)

    customers = []
    for cid in range(1, 2001):
        first, last = rng.choice(FIRST_NAMES), rng.choice(LAST_NAMES)
        city, country = rng.choice(CITIES)
        birth = None
        if rng.random() > 0.1:
            birth = (dt.date(1940, 1, 1) + dt.timedelta(days=rng.randint(0, 60 * 365))).isoformat()
        signed_up = base + dt.timedelta(seconds=rng.randint(0, 5 * 365 * 86400))
        customers.append((
            cid, first, last,
            ascii_email(first, last, cid) if rng.random() > 0.05 else None,
            city if rng.random() > 0.03 else None, country, birth,
            stamp(signed_up, False),
            1 if rng.random() > 0.2 else 0,
            money(rng, 0, 20000) if rng.random() > 0.1 else None,
            rng.choice(NOTES) if rng.random() < 0.15 else None,
        ))
    con.executemany("INSERT INTO customers VALUES (?,?,?,?,?,?,?,?,?,?,?)", customers)

    products = []
    for pid in range(1, 401):
        added = base + dt.timedelta(seconds=rng.randint(0, 3 * 365 * 86400),
                                    microseconds=rng.randint(0, 999) * 1000)
        name = f"{rng.choice(ADJECTIVES)} {rng.choice(PRODUCT_WORDS)}"
        if pid % 37 == 0:
            name += ' 12" edition'
        elif pid % 41 == 0:
            name += ", set of 3"
        cutoff = f"{rng.randint(10, 20):02d}:{rng.choice([0, 15, 30, 45]):02d}:00"
        products.append((
            pid, f"SKU-{pid:05d}", name, rng.choice(CATEGORIES), money(rng, 0.99, 899.99),
            round(rng.uniform(0.05, 25.0), 3) if rng.random() > 0.05 else None,
            rng.randint(-3, 2500), 1 if pid % 17 == 0 else 0, stamp(added, True),
            cutoff if rng.random() > 0.2 else None,
            bytes(rng.randrange(256) for _ in range(rng.randint(4, 24))) if pid % 5 == 0 else None,
        ))
    con.executemany("INSERT INTO products VALUES (?,?,?,?,?,?,?,?,?,?,?)", products)
    prices = {p[0]: p[4] for p in products}

    order_rows, item_rows = [], []
    for oid in range(1, orders + 1):
        cust = customers[rng.randrange(len(customers))]
        ordered = base + dt.timedelta(seconds=rng.randint(0, 6 * 365 * 86400),
                                      microseconds=rng.randint(0, 999) * 1000)
        lines = rng.choices([1, 2, 3, 4, 5], weights=[30, 30, 20, 12, 8])[0]
        subtotal_cents = 0
        for line_no in range(1, lines + 1):
            pid = rng.randint(1, len(products))
            qty = rng.choice([1, 1, 1, 2, 2, 3, 5, 10])
            discount = rng.choice([0.0, 0.0, 0.0, 5.0, 10.0, 12.5])
            unit = prices[pid]
            subtotal_cents += round(unit * 100 * qty * (100 - discount) / 100)
            item_rows.append((oid, line_no, pid, qty, unit, discount))
        shipping = rng.choice([0.0, 4.99, 4.99, 9.9, 14.5])
        status = rng.choices(STATUSES, weights=[5, 15, 20, 50, 6, 4])[0]
        comment = rng.choice(COMMENTS) if rng.random() < 0.08 else None
        order_rows.append((
            oid, cust[0], stamp(ordered, True), status, shipping,
            round(subtotal_cents / 100 + shipping, 2),
            0 if status in ("new", "cancelled") else 1,
            cust[4], comment,
        ))
    con.executemany("INSERT INTO orders VALUES (?,?,?,?,?,?,?,?,?)", order_rows)
    con.executemany("INSERT INTO order_items VALUES (?,?,?,?,?,?)", item_rows)
    con.commit()
    con.close()
    return {"customers": len(customers), "products": len(products), "orders": len(order_rows),
            "order_items": len(item_rows)}


def main():
    parser = argparse.ArgumentParser(description="Build the Quillon sample SQLite database.")
    parser.add_argument("output", nargs="?", default="quillon_sample.db",
                        help="database file to write (replaced when it exists)")
    parser.add_argument("--orders", type=int, default=120_000, help="rows of the orders table")
    parser.add_argument("--seed", type=int, default=20190101, help="random seed")
    args = parser.parse_args()
    if args.orders < 1:
        parser.error("--orders must be at least 1")

    out = os.path.abspath(args.output)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    tmp = out + ".tmp"
    if os.path.exists(tmp):
        os.remove(tmp)
    try:
        counts = build(tmp, args.orders, args.seed)
        os.replace(tmp, out)
    except BaseException:
        if os.path.exists(tmp):
            os.remove(tmp)
        raise
    summary = ", ".join(f"{name} {count:,}" for name, count in counts.items())
    print(f"Sample database {out}: {summary} rows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
