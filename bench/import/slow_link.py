#!/usr/bin/python3
"""Forwards a free loopback port to 127.0.0.1:TARGET at most RATE bytes a second in each
direction: a slow link's bandwidth, which the client meets as writes that block once the
link's buffers are full. Writes the port it listens on to PORT_FILE, or prints it.

usage: slow_link.py TARGET RATE [PORT_FILE]"""
import asyncio
import os
import sys

CHUNK = 4096


async def pipe(reader, writer, rate):
    loop = asyncio.get_running_loop()
    due = loop.time()
    try:
        while data := await reader.read(CHUNK):
            # Each chunk leaves when the link has carried the ones before it.
            due = max(due, loop.time()) + len(data) / rate
            await asyncio.sleep(due - loop.time())
            writer.write(data)
            await writer.drain()
    except ConnectionError:
        pass
    writer.close()


async def main(target, rate, port_file):
    async def connected(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, server_writer, rate), pipe(server_reader, client_writer, rate))

    server = await asyncio.start_server(connected, "127.0.0.1", 0)
    port = str(server.sockets[0].getsockname()[1])
    if port_file:
        with open(port_file + ".new", "w") as f:
            f.write(port + "\n")
        os.replace(port_file + ".new", port_file)
    else:
        print(port, flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), float(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else None))
