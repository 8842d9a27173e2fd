#!/usr/bin/env python3
"""Serves the page of the web build (build-web/, or the folder given) on this
machine only, with the headers that isolate the page from other origins, so
that the browser lets it share memory with workers and draw on several threads:

    python3 scripts/serve-web.py [--port 8000] [--timeout 10] [FOLDER]

then open http://localhost:8000/ (index.html?mesh=sample&mode=6&threads=4).

Only the page's files are served (packaging/web-files names them), each a
regular file of the folder itself: a link is never followed, and every other
path is 404 (400 where it cannot be a path at all, such as one with a NUL).
Every answer says Cache-Control: no-cache with the file's ETag, so that the
page's workers, which each fetch the script again, are answered from the
browser's cache after a 304, and a rebuilt file is still taken at once.

Connections are read by one event loop, not a thread each: a request's head
must arrive within the timeout, as must the next request on a kept
connection; at most 256 connections are held, and the files are read by a
pool of 4 threads. Standard library only.
"""
import argparse
import asyncio
import concurrent.futures
import email.utils
import os
import stat
import sys
import urllib.parse

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".wasm": "application/wasm"}
ISOLATION = [("Cross-Origin-Opener-Policy", "same-origin"), ("Cross-Origin-Embedder-Policy", "require-corp"),
             ("Cross-Origin-Resource-Policy", "same-origin"), ("X-Content-Type-Options", "nosniff")]
MAX_CONNECTIONS = 256
MAX_HEAD = 16384  # bytes of a request line and its header fields
READERS = 4
REASONS = {200: "OK", 304: "Not Modified", 400: "Bad Request", 404: "Not Found", 405: "Method Not Allowed",
           431: "Request Header Fields Too Large", 500: "Internal Server Error", 505: "HTTP Version Not Supported"}


def page_files():
    """The names of the page's files, one a line of packaging/web-files."""
    with open(os.path.join(ROOT, "packaging", "web-files")) as f:
        return frozenset(line.strip() for line in f if line.strip() and not line.startswith("#"))


def shown(text):
    """Text from a request as a log line may hold it: no control characters."""
    return ascii(text[:200])[1:-1]


class BadRequest(Exception):
    def __init__(self, status, why):
        super().__init__(why)
        self.status = status


def parse(head):
    """The method, the path's file name (None for one that is not a plain
    name), the version and the header fields of a request's head."""
    lines = head.decode("latin-1").split("\r\n")
    words = lines[0].split(" ")
    if len(words) != 3:
        raise BadRequest(400, "not a request line")
    method, target, version = words
    if version not in ("HTTP/1.0", "HTTP/1.1"):
        raise BadRequest(505 if version.startswith("HTTP/") else 400, "no HTTP version")
    fields = {}
    for line in lines[1:]:
        if not line:
            continue
        name, colon, value = line.partition(":")
        if not colon or not name or name != name.strip():
            raise BadRequest(400, "not a header field")
        fields[name.lower()] = value.strip()
    if not target.startswith("/") or any(ord(c) < 0x21 or ord(c) == 0x7F for c in target):
        raise BadRequest(400, "not a path")
    path = target.split("?", 1)[0].split("#", 1)[0]
    try:
        path = urllib.parse.unquote_to_bytes(path).decode("utf-8", "strict")
    except UnicodeDecodeError:
        raise BadRequest(400, "not UTF-8") from None
    if any(ord(c) < 0x20 or ord(c) == 0x7F for c in path):
        raise BadRequest(400, "a control character in the path")
    name = path[1:] or "index.html"
    return method, (name if "/" not in name else None), version, fields


def read_file(folder, name):
    """The bytes and the status of a regular file of the folder, taken by its
    own name: None for a link, a folder, a pipe or a missing file."""
    try:
        fd = os.open(os.path.join(folder, name), os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None
    with os.fdopen(fd, "rb") as f:
        status = os.fstat(fd)
        if not stat.S_ISREG(status.st_mode):
            return None
        return f.read(), status


class Server:
    def __init__(self, folder, timeout):
        self.folder = folder
        self.timeout = timeout
        self.files = page_files()
        self.connections = 0
        self.readers = concurrent.futures.ThreadPoolExecutor(max_workers=READERS)

    def log(self, peer, request, status):
        print('%s "%s" %d' % (peer, shown(request), status), file=sys.stderr, flush=True)

    async def send(self, writer, status, fields, body=b"", head_only=False):
        lines = ["HTTP/1.1 %d %s" % (status, REASONS[status]), "Date: " + email.utils.formatdate(usegmt=True)]
        lines += ["%s: %s" % pair for pair in ISOLATION + fields]
        if status != 304:
            lines.append("Content-Length: %d" % len(body))
        writer.write(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
        if not head_only and status != 304:
            writer.write(body)
        await asyncio.wait_for(writer.drain(), self.timeout)

    async def error(self, writer, status, why, extra=()):
        await self.send(writer, status, [("Content-Type", "text/plain; charset=utf-8"), ("Connection", "close")]
                        + list(extra), ("%d %s: %s\n" % (status, REASONS[status], why)).encode())

    async def answer(self, head, writer, peer):
        """Answers one request; whether the connection is kept for another."""
        request = head.split(b"\r\n", 1)[0].decode("latin-1")
        try:
            method, name, version, fields = parse(head)
            if "transfer-encoding" in fields or fields.get("content-length", "0") != "0":
                raise BadRequest(400, "a request with a body")
        except BadRequest as bad:
            self.log(peer, request, bad.status)
            await self.error(writer, bad.status, str(bad))
            return False
        if method not in ("GET", "HEAD"):
            self.log(peer, request, 405)
            await self.error(writer, 405, "only GET and HEAD", [("Allow", "GET, HEAD")])
            return False
        connection = fields.get("connection", "").lower()
        keep = connection != "close" if version == "HTTP/1.1" else connection == "keep-alive"
        found = None
        if name in self.files:
            found = await asyncio.get_running_loop().run_in_executor(self.readers, read_file, self.folder, name)
        if found is None:
            self.log(peer, request, 404)
            await self.error(writer, 404, "not a file of the page")
            return False
        body, status = found
        tag = '"%x-%x"' % (status.st_mtime_ns, status.st_size)
        fields_out = [("Content-Type", TYPES.get(os.path.splitext(name)[1], "application/octet-stream")),
                      ("ETag", tag), ("Last-Modified", email.utils.formatdate(status.st_mtime, usegmt=True)),
                      ("Cache-Control", "no-cache"), ("Connection", "keep-alive" if keep else "close")]
        asked = [t.strip() for t in fields.get("if-none-match", "").split(",")]
        code = 304 if tag in asked or "W/" + tag in asked or "*" in asked else 200
        self.log(peer, request, code)
        await self.send(writer, code, fields_out, body, head_only=method == "HEAD")
        return keep

    async def connection(self, reader, writer):
        peer = writer.get_extra_info("peername", ("?",))[0]
        if self.connections >= MAX_CONNECTIONS:
            writer.close()
            return
        self.connections += 1
        try:
            while True:
                try:
                    head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), self.timeout)
                except asyncio.LimitOverrunError:
                    await self.error(writer, 431, "a request head over %d bytes" % MAX_HEAD)
                    break
                except (asyncio.TimeoutError, asyncio.IncompleteReadError, ConnectionError):
                    break
                if not await self.answer(head, writer, peer):
                    break
        except (asyncio.TimeoutError, ConnectionError):
            pass
        except Exception as failure:  # one line for anything else, never a traceback
            print("serve-web: %s: %s" % (type(failure).__name__, shown(str(failure))), file=sys.stderr, flush=True)
            try:
                await self.error(writer, 500, "the server failed")
            except Exception:
                pass
        finally:
            await self.close(reader, writer)
            self.connections -= 1

    async def close(self, reader, writer):
        """Ends the answers, and reads on to the client's end (within the
        timeout and a bound) before closing, so that what the client sent
        past a refused request never turns the answer into a reset."""
        try:
            if writer.can_write_eof():
                writer.write_eof()
            left = MAX_HEAD * 16
            while left > 0:
                chunk = await asyncio.wait_for(reader.read(MAX_HEAD), self.timeout)
                if not chunk:
                    break
                left -= len(chunk)
        except Exception:
            pass
        writer.close()


async def serve(folder, port, timeout):
    server = Server(folder, timeout)
    listening = await asyncio.start_server(server.connection, "127.0.0.1", port, limit=MAX_HEAD)
    print("Serving %s on http://localhost:%d/" % (folder, listening.sockets[0].getsockname()[1]), flush=True)
    async with listening:
        await listening.serve_forever()


def main():
    parser = argparse.ArgumentParser(description="Serves the web build's page on localhost with cross-origin "
                                                 "isolation.")
    parser.add_argument("folder", nargs="?", default=os.path.join(ROOT, "build-web"),
                        help="the web build (default: build-web/ of the source tree)")
    parser.add_argument("--port", type=int, default=8000, help="the port on localhost (default 8000; 0 picks one)")
    parser.add_argument("--timeout", type=float, default=10.0,
                        help="seconds a connection may take to send a request, or wait idle for its next (default 10)")
    arguments = parser.parse_args()
    if not 0 <= arguments.port <= 65535:
        parser.error("a port is a number from 0 to 65535")
    if not 0 < arguments.timeout <= 3600:
        parser.error("the timeout is more than 0 and at most 3600 seconds")
    folder = os.path.realpath(arguments.folder)
    if not os.path.isfile(os.path.join(folder, "index.html")):
        sys.exit("%s holds no index.html: build it with scripts/build-web.sh" % arguments.folder)
    try:
        asyncio.run(serve(folder, arguments.port, arguments.timeout))
    except KeyboardInterrupt:
        pass
    except OSError as failure:
        sys.exit("serve-web: cannot serve on port %d: %s" % (arguments.port, failure.strerror or failure))


if __name__ == "__main__":
    main()
