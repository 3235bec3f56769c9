#!/usr/bin/env python3
"""A loopback HTTP(S) server for the RSS tests, on a free port printed on the first line.

  feed_server.py DIR [CERT KEY]

GET /<file> serves DIR/<file> as text/xml; ?charset=NAME adds it to the Content-Type.
GET /redirect/N/<file> redirects N times before serving the file.
GET /to/PORT/<file> redirects to http://127.0.0.1:PORT/<file> (plain HTTP).
GET /stall sends its headers and then nothing for a minute.
Anything else is 404.
"""
import http.server
import os
import ssl
import sys
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = url.path.strip("/").split("/")
        if parts[0] == "redirect" and len(parts) >= 3:
            left = int(parts[1])
            rest = "/".join(parts[2:])
            target = f"/redirect/{left - 1}/{rest}" if left > 1 else f"/{rest}"
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if parts[0] == "to" and len(parts) >= 3:
            self.send_response(302)
            self.send_header("Location", f"http://127.0.0.1:{parts[1]}/{'/'.join(parts[2:])}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if parts[0] == "stall":
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"<rss>")
            self.wfile.flush()
            time.sleep(60)
            return
        path = os.path.join(sys.argv[1], os.path.basename(url.path))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        content_type = "text/xml"
        if "charset" in query:
            content_type += "; charset=" + query["charset"][0]
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) >= 4:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
os.write(1, b"%d\n" % server.server_address[1])
server.serve_forever()
