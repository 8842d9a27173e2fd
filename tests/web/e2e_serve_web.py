#!/usr/bin/env python3
"""scripts/serve-web.py as the real server, over raw sockets, on a folder made
here that holds the page's files beside what a build tree also holds (its
CMakeCache.txt, a folder, a link out of the folder, a pipe): only the page's
files are served, with the isolation headers and an ETag that a worker's
second fetch is answered 304 by; every other path is 404, and one that cannot
be a path 400, never a traceback; idle connections are closed after the
timeout, and many of them hold neither a thread each nor the next request.
Where the web build and Chromium are there, the served page fetches its
script's bytes once however many workers start.

Standard library only; KESTRIX_SOURCE_DIR names the source tree.
"""
import http.client
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.environ.get("KESTRIX_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")
SERVER = os.path.join(SOURCE_DIR, "scripts", "serve-web.py")
WEB_BUILD = os.environ.get("KESTRIX_WEB_BUILD") or os.path.join(SOURCE_DIR, "build-web")
with open(os.path.join(SOURCE_DIR, "packaging", "web-files")) as f:
    PAGE_FILES = [line.strip() for line in f if line.strip() and not line.startswith("#")]
WATCHDOG = 60.0  # seconds after which a wait for the server has failed


def threads_of(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(next(line for line in f if line.startswith("Threads:")).split()[1])


class Served:
    """serve-web.py on a folder, on a port of its own."""

    def __init__(self, folder, *options):
        self.process = subprocess.Popen([sys.executable, SERVER, "--port", "0"] + list(options) + [folder],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line:
            raise AssertionError("serve-web.py did not start: " + self.process.stderr.read())
        self.port = int(line.rsplit(":", 1)[1].strip().rstrip("/"))

    def stop(self):
        """Stops the server; its standard error."""
        self.process.terminate()
        _, err = self.process.communicate(timeout=WATCHDOG)
        return err

    def raw(self, request):
        """The status line and the whole answer of a request sent as bytes."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=WATCHDOG) as s:
            s.sendall(request)
            answer = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
        return answer.split(b"\r\n", 1)[0].decode("latin-1"), answer

    def get(self, path, method="GET", headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=WATCHDOG)
        try:
            connection.putrequest(method, path, skip_accept_encoding=True)
            for name, value in (headers or {}).items():
                connection.putheader(name, value)
            connection.endheaders()
            answer = connection.getresponse()
            return answer.status, dict(answer.getheaders()), answer.read()
        finally:
            connection.close()


class ServeWebTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        root = cls.folder.name
        cls.page = os.path.join(root, "page")
        os.mkdir(cls.page)
        cls.contents = {}
        for name in PAGE_FILES:
            if name == "kestrix-threads.worker.js":
                continue  # a link out of the folder stands in its place
            cls.contents[name] = ("the page's %s\n" % name).encode()
            with open(os.path.join(cls.page, name), "wb") as f:
                f.write(cls.contents[name])
        with open(os.path.join(root, "secret"), "w") as f:
            f.write("outside the folder\n")
        os.symlink(os.path.join(root, "secret"), os.path.join(cls.page, "kestrix-threads.worker.js"))
        with open(os.path.join(cls.page, "CMakeCache.txt"), "w") as f:
            f.write("CMAKE_HOME_DIRECTORY:INTERNAL=/home/someone/kestrix\n")
        os.mkdir(os.path.join(cls.page, "CMakeFiles"))
        cls.server = Served(cls.page, "--timeout", "1")

    @classmethod
    def tearDownClass(cls):
        err = cls.server.stop()
        cls.folder.cleanup()
        assert "Traceback" not in err, err

    def test_the_pages_files_are_served_with_isolation_and_their_type(self):
        types = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
                 ".wasm": "application/wasm"}
        for path, name in [("/", "index.html")] + [("/" + n, n) for n in self.contents] + [
                ("/index.html?mesh=sample&mode=6&threads=4", "index.html"), ("/kestrix%2Ejs", "kestrix.js")]:
            with self.subTest(path=path):
                status, headers, body = self.server.get(path)
                self.assertEqual((status, body), (200, self.contents[name]))
                self.assertEqual(headers["Content-Type"], types[os.path.splitext(name)[1]])
                self.assertEqual(headers["Cross-Origin-Opener-Policy"], "same-origin")
                self.assertEqual(headers["Cross-Origin-Embedder-Policy"], "require-corp")
                self.assertEqual(headers["Cache-Control"], "no-cache")

    def test_a_second_fetch_with_the_etag_is_answered_without_the_bytes(self):
        _, first, _ = self.server.get("/kestrix-threads.js")
        status, headers, body = self.server.get("/kestrix-threads.js", headers={"If-None-Match": first["ETag"]})
        self.assertEqual((status, body), (304, b""))
        self.assertEqual(headers["ETag"], first["ETag"])
        self.assertEqual(headers["Cross-Origin-Embedder-Policy"], "require-corp")
        status, _, body = self.server.get("/kestrix-threads.js", headers={"If-None-Match": '"another"'})
        self.assertEqual((status, body), (200, self.contents["kestrix-threads.js"]))

    def test_head_gives_the_fields_of_get_without_the_body(self):
        status, headers, body = self.server.get("/kestrix.js", method="HEAD")
        self.assertEqual((status, body, headers["Content-Length"]), (200, b"", str(len(self.contents["kestrix.js"]))))

    def test_every_other_path_is_not_found(self):
        for path in ["/CMakeCache.txt", "/CMakeFiles", "/CMakeFiles/", "/kestrix-threads.worker.js",
                     "/../secret", "/%2e%2e/secret", "/..%2fsecret", "//etc/passwd", "/index.html/",
                     "/./index.html", "/INDEX.HTML", "/kestrix-frame.js", "/favicon.ico", "/%zz"]:
            with self.subTest(path=path):
                status, headers, body = self.server.get(path)
                self.assertEqual(status, 404, body)
                self.assertNotIn(b"outside", body)
                self.assertNotIn(b"CMAKE", body)

    def test_what_cannot_be_a_request_for_a_path_is_refused(self):
        cases = [
            (b"GET /a%00b HTTP/1.1\r\n\r\n", "400"),
            (b"GET /\x00 HTTP/1.1\r\n\r\n", "400"),
            (b"GET /%1b[2J HTTP/1.1\r\n\r\n", "400"),
            (b"GET /%ff%fe HTTP/1.1\r\n\r\n", "400"),
            (b"GET index.html HTTP/1.1\r\n\r\n", "400"),
            (b"GET http://elsewhere/ HTTP/1.1\r\n\r\n", "400"),
            (b"GET / HTTP/1.1 extra\r\n\r\n", "400"),
            (b"GET / HTTP/9.9\r\n\r\n", "505"),
            (b"\r\n\r\n", "400"),
            (b"GET / HTTP/1.1\r\nno colon here\r\n\r\n", "400"),
            (b"GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "400"),
            (b"POST / HTTP/1.1\r\n\r\n", "405"),
            (b"DELETE /index.html HTTP/1.1\r\n\r\n", "405"),
            (b"GET /" + b"a" * 20000 + b" HTTP/1.1\r\n\r\n", "431"),
        ]
        for request, status in cases:
            with self.subTest(request=request[:40]):
                line, answer = self.server.raw(request)
                self.assertEqual(line.split(" ")[:2], ["HTTP/1.1", status], answer[:200])

    def test_an_idle_connection_is_closed_after_the_timeout(self):
        for sent in (b"", b"GET /index.html HTTP/1.1\r\n"):  # nothing, and a head never ended
            with self.subTest(sent=sent):
                with socket.create_connection(("127.0.0.1", self.server.port), timeout=WATCHDOG) as s:
                    s.sendall(sent)
                    self.assertEqual(s.recv(100), b"")  # the server's end of the connection

    def test_many_idle_connections_hold_no_thread_each_and_the_next_request_is_answered(self):
        idle = [socket.create_connection(("127.0.0.1", self.server.port), timeout=WATCHDOG) for _ in range(200)]
        try:
            idle[-1].sendall(b"GET /ind")  # one in the middle of its request line too
            status, _, body = self.server.get("/kestrix.js")
            self.assertEqual((status, body), (200, self.contents["kestrix.js"]))
            self.assertLessEqual(threads_of(self.server.process.pid), 8)
        finally:
            for s in idle:
                s.close()

    def test_a_kept_connection_takes_one_request_after_another(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=WATCHDOG)
        try:
            for name in ("index.html", "kestrix.js", "index.html"):
                connection.request("GET", "/" + name)
                answer = connection.getresponse()
                self.assertEqual((answer.status, answer.read()), (200, self.contents[name]))
        finally:
            connection.close()


class ServedPageTest(unittest.TestCase):
    """The real page, served, on threads: the script the workers load again is
    sent whole once, and answered 304 afterwards."""

    def test_the_workers_take_the_script_from_the_browsers_cache(self):
        if not os.path.isfile(os.path.join(WEB_BUILD, "index.html")):
            self.skipTest("no web build at %s" % WEB_BUILD)
        sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "tools", "bench"))
        import devtools  # noqa: E402
        import e2e_report  # noqa: E402
        if not e2e_report.chromium():
            self.skipTest("no Chromium installed")
        server = Served(WEB_BUILD)
        with tempfile.TemporaryDirectory() as profile:
            browser = devtools.Browser(os.path.join(profile, "profile"))
            try:
                browser.open("http://localhost:%d/index.html?mesh=sample&mode=6&threads=4" % server.port)
                browser.wait_for("/Rendering speed: [1-9]/.test(document.getElementById('rate').textContent)", 60)
                workers = browser.evaluate("navigator.hardwareConcurrency")
                # The build the page took: the one made for SIMD where the engine has it.
                script = browser.evaluate("[...document.scripts].map(s => s.src.split('/').pop())"
                                          ".find(n => n.startsWith('kestrix'))")
            finally:
                browser.close()
        log = server.stop()
        fetches = [line.rsplit(" ", 1)[1] for line in log.splitlines() if '"GET /%s ' % script in line]
        self.assertEqual(fetches[:1] + sorted(set(fetches[1:])), ["200"] + (["304"] if fetches[1:] else []), log)
        print("the page on threads: %s fetched %d times, %d of them whole; %d CPUs reported"
              % (script, len(fetches), fetches.count("200"), workers))


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(__file__)))
    unittest.main(verbosity=2)
