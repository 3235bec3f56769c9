#!/usr/bin/env python3
"""HTTPS stand-in for the SalesForce, BrightPearl and Google services, for the tests.

Speaks each service's protocol on 127.0.0.1 with a certificate of the test CA, checks
what the client sends (no secret in an address, every value encoded, strict JSON) and
records every request and every fault it found; GET /_log returns them, GET /_reset
forgets them and every token; GET /_big answers 100,000 bytes, GET /_redirect points
elsewhere.

  web_test_server.py CERT KEY PORT_FILE
"""
import json
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# --- accounts --------------------------------------------------------------------------
SF_CLIENT_ID = "cid&=+%id"
SF_SECRET = "s3c&=r+t%"
SF_USER = "user@example.com"
SF_PASSWORD = "p&ss=w+rd%é"
SF_SECURITY_TOKEN = "TOK"
SF_PLAIN_USER = "plain@example.com"  # gets an http:// instance address

BP_ACCOUNT = "acme"
BP_EMAIL = "bp@example.com"
BP_PASSWORD = 'pa"ss\\w{}'

G_ACCOUNTS = {"g@example.com": "g&p=ss+%", "g2@example.com": "second"}
G_NO_AUTH = "noauth@example.com"

SECRETS = [SF_SECRET, SF_PASSWORD, BP_PASSWORD, "g&p=ss+%", "second", SF_SECURITY_TOKEN]

STATE = {"log": [], "faults": [], "tokens": {}, "serial": 0}
LOCK = threading.Lock()


def fault(text):
    with LOCK:
        STATE["faults"].append(text)


def new_token(service):
    with LOCK:
        STATE["serial"] += 1
        token = "%s-tok&%d" % (service, STATE["serial"])
        STATE["tokens"][token] = True
        return token


def token_valid(token):
    with LOCK:
        return STATE["tokens"].get(token, False)


ENCODED_SAFE = set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%&=")


def check_form(body):
    """A form body: every value percent-encoded (our clients never send '+')."""
    for ch in body:
        if ch not in ENCODED_SAFE:
            fault("unencoded character %r in a form body" % ch)
            break
    return {k: v[0] for k, v in urllib.parse.parse_qs(body, keep_blank_values=True).items()}


# --- SalesForce ------------------------------------------------------------------------
def sf_records(n, start=0):
    return [{"attributes": {"type": "Big", "url": "/x/%d" % i}, "Id": "ID%05d" % i, "N": i}
            for i in range(start, start + n)]


ACCOUNT_RECORDS = [
    {"attributes": {"type": "Account", "url": "/services/data/v20.0/sobjects/Account/1"},
     "Id": "001", "Name": 'He said "hi" \\ back\nnew line', "Note": "caf\u00e9 \u65e5\u672c \U0001F600",
     "Amount": 12.5, "Active": True, "Parent": None, "Address": {"city": "Z\u00fcrich", "zip": "8000"},
     "Tags": [1, "two", None]},
    # The same members in another order.
    {"Tags": [], "Address": None, "Parent": "001", "Active": False, "Amount": -3,
     "Note": "tab\there", "Name": "Second", "Id": "002",
     "attributes": {"type": "Account", "url": "/services/data/v20.0/sobjects/Account/2"}},
]


def sf_page(total, records, next_url=None):
    # Members deliberately not in the usual order.
    page = {"records": records, "done": next_url is None, "totalSize": total}
    if next_url:
        page["nextRecordsUrl"] = next_url
    return page


def salesforce(handler, method, path, query, body):
    if path == "/services/oauth2/token":
        if method != "POST":
            return handler.answer(405, "text/plain", "POST only")
        if query:
            fault("token request with a query: " + query)
        form = check_form(body)
        if form.get("format") != "urlencoded" or form.get("grant_type") != "password":
            fault("token request without format or grant type")
        user = form.get("username")
        good = (form.get("client_id") == SF_CLIENT_ID and form.get("client_secret") == SF_SECRET and
                user in (SF_USER, SF_PLAIN_USER) and form.get("password") == SF_PASSWORD + SF_SECURITY_TOKEN)
        if not good:
            return handler.answer(400, "application/json",
                                  json.dumps({"error": "invalid_grant", "error_description": "authentication failure"}))
        token = new_token("sf")
        scheme = "http" if user == SF_PLAIN_USER else "https"
        instance = "%s://127.0.0.1:%d" % (scheme, handler.server.server_port)
        answer = urllib.parse.urlencode({"access_token": token, "instance_url": instance,
                                         "signature": "a=b&c", "token_type": "Bearer"})
        return handler.answer(200, "application/x-www-form-urlencoded", answer)

    auth = handler.headers.get("Authorization", "")
    if not auth.startswith("OAuth ") or not token_valid(auth[6:]):
        return handler.answer(401, "application/json",
                              json.dumps([{"message": "Session expired or invalid", "errorCode": "INVALID_SESSION_ID"}]))
    base = "/services/data/v20.0/"
    if path == base + "sobjects/":
        return handler.json({"sobjects": [{"urls": {}, "name": "Account"}, {"name": "Contact", "label": "C"}],
                             "encoding": "UTF-8", "maxBatchSize": 200})
    if path == base + "sobjects/Account/describe/":
        fields = [{"length": 18, "name": "Id", "type": "id", "nillable": False, "unique": True},
                  {"name": "Name", "length": 255, "type": "string"}]
        for name in ["Note", "Amount", "Active", "Parent", "Address", "Tags"]:
            fields.append({"type": "string", "NAME": name, "Length": 10, "precision": 0, "scale": 0})
        return handler.json({"name": "Account", "fields": fields})
    if path == base + "sobjects/Weird%20%26Name/describe/":
        return handler.json({"fields": [{"name": "Id", "length": "x"}]})
    if path.startswith(base + "query/"):
        if path == base + "query/":
            if " " in query or "+" in query:
                fault("query text not encoded: " + query)
            q = urllib.parse.parse_qs(query).get("q", [""])[0]
            return sf_query(handler, q)
        rest = path[len(base + "query/"):]
        if rest == "big-2000":
            return handler.json(sf_page(2500, sf_records(500, 2000)))
        if rest.startswith("three-"):
            n = int(rest[6:])
            nxt = None if n == 3 else base + "query/three-%d" % (n + 1)
            return handler.json(sf_page(6, sf_records(2, 2 * (n - 1)), nxt))
        if rest == "loop":
            return handler.json(sf_page(4, sf_records(2, 2), base + "query/loop"))
    return handler.answer(404, "application/json", json.dumps([{"message": "no such path", "errorCode": "NOT_FOUND"}]))


def sf_query(handler, q):
    base = "/services/data/v20.0/query/"
    if q == "select Id, Name, Note, Amount, Active, Parent, Address, Tags from Account":
        return handler.json(sf_page(2, ACCOUNT_RECORDS))
    if q == "SELECT Id FROM Big":
        return handler.json(sf_page(2500, sf_records(2000), base + "big-2000"))
    if q == "SELECT Id FROM Three":
        return handler.json(sf_page(6, sf_records(2), base + "three-2"))
    if q == "SELECT Id FROM Empty":
        return handler.json(sf_page(0, []))
    if q == "SELECT Id FROM Loop":
        return handler.json(sf_page(4, sf_records(2), base + "loop"))
    if q == "SELECT Id FROM Evil":
        return handler.json(sf_page(4, sf_records(2), "//evil.example/steal"))
    if q == "SELECT Id FROM At":
        return handler.json(sf_page(4, sf_records(2), "@evil.example/steal"))
    if q == "SELECT Id FROM Malformed":
        return handler.answer(200, "application/json", '{"totalSize": 1, "done": true, "records": [{"Id": ')
    if q == "SELECT Id FROM Mistyped":
        return handler.json({"totalSize": "many", "done": True, "records": []})
    if q == "SELECT Id FROM Latin1":
        return handler.answer(200, "application/json", b'{"totalSize":1,"done":true,"records":[{"Id":"caf\xe9"}]}')
    if q == "SELECT Id FROM Stall":
        time.sleep(6)
        return handler.json(sf_page(0, []))
    if q == "SELECT Id FROM Expire":
        # Makes every token stale, then answers: the next request meets a 401.
        with LOCK:
            for t in STATE["tokens"]:
                STATE["tokens"][t] = False
        return handler.json(sf_page(4, sf_records(2), base + "three-3"))
    return handler.answer(400, "application/json",
                          json.dumps([{"message": "unexpected query " + q, "errorCode": "MALFORMED_QUERY"}]))


# --- BrightPearl -----------------------------------------------------------------------
def bp_meta(available, first, count, columns):
    meta = {"resultsAvailable": available, "resultsReturned": count, "columns": columns}
    if count:
        meta["firstResult"] = first
        meta["lastResult"] = first + count - 1
    return meta


CONTACT_COLUMNS = [{"name": "contactId", "reportDataType": "INTEGER", "required": False},
                   {"name": "firstName", "reportDataType": "STRING"}]
ORDER_COLUMNS = [{"name": "orderId", "reportDataType": "INTEGER"}, {"name": "orderTypeId", "reportDataType": "INTEGER"}]


def bp_order(order_id, rows):
    order = {
        "id": order_id, "orderTypeCode": "SO", "reference": 'ref "%d"' % order_id,
        "orderStatus": {"name": "Caf\u00e9 \u65e5\u672c", "orderStatusId": 4},
        "parties": {"billing": {"email": "b%d@example.com" % order_id, "addressFullName": None},
                    "supplier": {"contactId": 7}},
        "totalValue": {"taxAmount": 1.5, "net": 10},
        "assignment": {"current": {"teamId": 3}},
        "invoices": [{"invoiceReference": "INV1"}],
    }
    if rows is not None:
        order["orderRows"] = {str(50 + i): {"productName": "P%d \U0001F600" % i, "orderRowSequence": str(i + 1),
                                            "quantity": {"magnitude": str(i + 1)},
                                            "rowValue": {"rowNet": {"value": "%d.00" % (i + 1)}, "taxCode": "T"},
                                            "composition": {"bundleParent": False}}
                              for i in range(rows)}
    return order


ORDERS = {1001: 0, 1002: 1, 1003: 3, 1005: 1}


def brightpearl(handler, method, path, query, body):
    if path == "/%s/authorise" % BP_ACCOUNT:
        if method != "POST":
            return handler.answer(405, "text/plain", "POST only")
        try:
            creds = json.loads(body)["apiAccountCredentials"]
        except (ValueError, KeyError, TypeError):
            fault("log-in body is not strict JSON: " + body[:80])
            return handler.answer(400, "application/json", json.dumps({"errors": [{"code": "X", "message": "bad"}]}))
        if creds.get("emailAddress") == BP_EMAIL and creds.get("password") == BP_PASSWORD:
            return handler.json({"response": new_token("bp")})
        # The service refuses with a success status and an errors answer.
        return handler.json({"errors": [{"code": "GWYC-000", "message": "Invalid credentials"}]})

    if not token_valid(handler.headers.get("brightpearl-auth", "")):
        return handler.answer(401, "application/json", json.dumps({"errors": [{"code": "A", "message": "auth"}]}))
    params = {k: v[0] for k, v in urllib.parse.parse_qs(query, keep_blank_values=True).items()}
    prefix = "/2.0.0/%s/" % BP_ACCOUNT
    if not path.startswith(prefix):
        return handler.answer(404, "application/json", json.dumps({"errors": [{"code": "N", "message": "no path"}]}))
    rest = path[len(prefix):]
    first = int(params.get("firstResult", "1"))
    if rest.endswith("-search") and params.get("pageSize") != "500":
        fault("page size not 500")
    if rest == "contact-service/contact-search":
        total = 1200
        if "firstName" in params and params["firstName"] != "Jos\u00e9 N#1":
            fault("search string arrived as %r" % params["firstName"])
        if params.get("firstName") == "Jos\u00e9 N#1":
            total = 2
        count = max(0, min(500, total - first + 1))
        rows = [[i, "name %d" % i] for i in range(first, first + count)]
        return handler.json({"response": {"metaData": bp_meta(total, first, count, CONTACT_COLUMNS), "results": rows}})
    if rest == "product-service/brand-search":
        total = 600
        count = max(0, min(500, total - first + 1))
        rows = [[i, "brand %d" % i] for i in range(first, first + count)]
        return handler.json({"response": {"metaData": bp_meta(total, first, count, CONTACT_COLUMNS), "results": rows}})
    if rest == "product-service/option-search":
        # Paging that does not advance: every page claims results 1 to 500.
        rows = [[i, "o"] for i in range(1, 501)]
        return handler.json({"response": {"metaData": bp_meta(1200, 1, 500, CONTACT_COLUMNS), "results": rows}})
    if rest == "product-service/product-type-search":
        return handler.answer(200, "application/json", '{"response": {"metaData": {"resultsAvailable": 1.5}}}')
    if rest == "order-service/order-search":
        if params.get("sort") != "orderId|ASC":
            fault("order search not sorted by id")
        if params.get("kind") == "badids":
            rows = [["10a1", 1]]
            return handler.json({"response": {"metaData": bp_meta(1, 1, 1, ORDER_COLUMNS), "results": rows}})
        ids = sorted(ORDERS)
        rows = [[i, 1] for i in ids]
        return handler.json({"response": {"metaData": bp_meta(len(ids), 1, len(ids), ORDER_COLUMNS), "results": rows}})
    if rest.startswith("order-service/order/"):
        wanted = set()
        for run in rest[len("order-service/order/"):].split(","):
            a, _, b = run.partition("-")
            wanted.update(range(int(a), int(b or a) + 1))
        orders = [bp_order(i, None if ORDERS[i] == 0 else ORDERS[i]) for i in sorted(wanted) if i in ORDERS]
        extra = [i for i in wanted if i not in ORDERS]
        if extra:
            fault("orders asked for that the search did not select: %s" % sorted(extra))
        return handler.json({"response": orders})
    return handler.answer(404, "application/json",
                          json.dumps({"errors": [{"code": "CMNC-404", "message": "No such resource " + rest}]}))


# --- Google ----------------------------------------------------------------------------
def feed(double_quotes):
    q = '"' if double_quotes else "'"
    entries = ""
    for title, key in [("Budget & Plan", "0Abc"), ("Caf\u00e9 \u65e5\u672c", "0Def"), ("Third", "0Ghi")]:
        entries += ("<entry><id>x</id><title type='text'>%s</title>"
                    "<content type='application/atom+xml' src='https://s/feeds/%s'/>"
                    "<link rel='alternate' type='text/html' href='https://s/ccc?key=%s'/>"
                    "<link rel='self' href='https://s/other?x=1'/></entry>") % (
                        title.replace("&", "&amp;"), key, key)
    return ("<?xml version=%s1.0%s encoding=%sUTF-8%s?><feed xmlns=%shttp://www.w3.org/2005/Atom%s "
            "xmlns:gd=%shttp://schemas.google.com/g/2005%s><title>Available Spreadsheets</title>%s</feed>") % (
                q, q, q, q, q, q, q, q, entries)


SHEETS = {
    ("0Abc", "0"): "Name\tCity\tNote\nJos\u00e9\tZ\u00fcrich\t\u65e5\u672c \U0001F600\nAnn\tOslo\tplain\n",
    ("0Abc", "1"): "",
    ("whole", "0"): "A\tB\n1\t2\n",
}


def google(handler, method, path, query, body):
    if path == "/accounts/ClientLogin":
        if method != "POST":
            fault("ClientLogin by " + method)
            return handler.answer(405, "text/plain", "Error=MethodNotAllowed")
        if query:
            fault("ClientLogin with a query")
        form = check_form(body)
        if form.get("accountType") != "GOOGLE" or form.get("service") != "wise":
            fault("ClientLogin without account type or service")
        email = form.get("Email")
        if email == G_NO_AUTH:
            return handler.answer(200, "text/plain", "SID=abc\nLSID=def\n")
        if G_ACCOUNTS.get(email) != form.get("Passwd"):
            return handler.answer(403, "text/plain", "Error=BadAuthentication\n")
        token = new_token("g-" + email)
        return handler.answer(200, "text/plain", "SID=abc\nLSID=def\nAuth=%s\n" % token)

    auth = handler.headers.get("Authorization", "")
    if not auth.startswith("GoogleLogin auth=") or not token_valid(auth[len("GoogleLogin auth="):]):
        return handler.answer(401, "text/plain", "Token invalid")
    if handler.headers.get("GData-Version") != "2" or handler.headers.get("Content-type") != "application/atom+xml":
        fault("Google request without its headers")
    if path == "/feeds/spreadsheets/private/full":
        return handler.answer(200, "application/atom+xml; charset=UTF-8",
                              feed("g2@" in auth).encode("utf-8"))
    if path == "/feeds/download/spreadsheets/Export":
        params = {k: v[0] for k, v in urllib.parse.parse_qs(query).items()}
        if params.get("exportFormat") != "tsv":
            fault("export without tsv")
        sheet = SHEETS.get((params.get("key"), params.get("gid")))
        if sheet is None:
            return handler.answer(404, "text/html", "<html>Not found</html>")
        return handler.answer(200, "text/tab-separated-values; charset=UTF-8", sheet.encode("utf-8"))
    return handler.answer(404, "text/plain", "no such path")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, content_type, body):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def json(self, value):
        self.answer(200, "application/json;charset=UTF-8", json.dumps(value, ensure_ascii=False))

    def handle_any(self, method):
        length = int(self.headers.get("Content-Length", "0") or 0)
        raw = self.rfile.read(length) if length else b""
        body = raw.decode("utf-8", "replace")
        path, _, query = self.path.partition("?")
        if path == "/_log":
            with LOCK:
                return self.json({"log": STATE["log"], "faults": STATE["faults"]})
        if path == "/_reset":
            with LOCK:
                STATE["log"].clear()
                STATE["faults"].clear()
                STATE["tokens"].clear()
            return self.json({})
        if path == "/_big":
            return self.answer(200, "text/plain", "x" * 100000)
        if path == "/_redirect":
            self.send_response(302)
            self.send_header("Location", "https://example.invalid/steal")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        decoded = urllib.parse.unquote(self.path)
        for secret in SECRETS:
            if secret in self.path or secret in decoded:
                fault("a secret in the address " + path)
        for ch in self.path:
            if ord(ch) <= 0x20 or ord(ch) >= 0x7F:
                fault("unencoded character in the address")
                break
        with LOCK:
            STATE["log"].append({"method": method, "path": path, "query": query})
        if path.startswith("/services/"):
            return salesforce(self, method, path, query, body)
        if path.startswith("/accounts/") or path.startswith("/feeds/"):
            return google(self, method, path, query, body)
        return brightpearl(self, method, path, query, body)

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")


def main():
    cert, key, port_file = sys.argv[1:4]
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_port))
    import os
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
