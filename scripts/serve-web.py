#!/usr/bin/env python3
"""Serves the web build (build-web/, or the folder given) on this machine only,
with the headers that isolate the page from other origins, so that the browser
lets it share memory with workers and draw on several threads:

    python3 scripts/serve-web.py [--port 8000] [FOLDER]

then open http://localhost:8000/ (index.html?mesh=sample&mode=6&threads=4).
Standard library only; it serves the folder's files and nothing else.
"""
import argparse
import functools
import http.server
import os
import sys


class IsolatedHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def list_directory(self, path):
        self.send_error(404, "No listing here")
        return None


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser = argparse.ArgumentParser(description="Serves the web build on localhost with cross-origin isolation.")
    parser.add_argument("folder", nargs="?", default=os.path.join(root, "build-web"),
                        help="the web build (default: build-web/ of the source tree)")
    parser.add_argument("--port", type=int, default=8000, help="the port on localhost (default 8000; 0 picks one)")
    arguments = parser.parse_args()
    if not os.path.isfile(os.path.join(arguments.folder, "index.html")):
        sys.exit("%s holds no index.html: build it with scripts/build-web.sh" % arguments.folder)
    handler = functools.partial(IsolatedHandler, directory=arguments.folder)
    with http.server.ThreadingHTTPServer(("127.0.0.1", arguments.port), handler) as server:
        print("Serving %s on http://localhost:%d/" % (os.path.abspath(arguments.folder), server.server_address[1]),
              flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
