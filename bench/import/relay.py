#!/usr/bin/python3
"""Forwards a free loopback port to 127.0.0.1:TARGET and holds back every chunk, in each
direction, for DELAY milliseconds (5 when not given) before passing it on: a slow network's
latency without its bandwidth limit, since a chunk waits only for its own delay, never for
the chunks before it to be written. Writes the port it listens on to PORT_FILE, or prints it.

usage: relay.py TARGET [DELAY_MS [PORT_FILE]]"""
import asyncio
import os
import sys


async def pipe(reader, writer, delay):
    loop = asyncio.get_running_loop()
    chunks = asyncio.Queue()

    async def send():
        while (item := await chunks.get()) is not None:
            due, data = item
            await asyncio.sleep(due - loop.time())
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.create_task(send())
    try:
        while data := await reader.read(65536):
            chunks.put_nowait((loop.time() + delay, data))
    except ConnectionError:
        pass
    chunks.put_nowait(None)
    try:
        await sender
    except ConnectionError:
        pass


async def serve(target, port_file, forward):
    """Forwards connections to 127.0.0.1:TARGET, each direction through forward(reader,
    writer), and writes the port it listens on to port_file, or prints it."""
    async def connected(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(forward(client_reader, server_writer), forward(server_reader, client_writer))

    server = await asyncio.start_server(connected, "127.0.0.1", 0)
    port = str(server.sockets[0].getsockname()[1])
    if port_file:
        # Whole or not at all, for the script that waits for it.
        with open(port_file + ".new", "w") as f:
            f.write(port + "\n")
        os.replace(port_file + ".new", port_file)
    else:
        print(port, flush=True)
    async with server:
        await server.serve_forever()


async def main(target, delay, port_file):
    await serve(target, port_file, lambda reader, writer: pipe(reader, writer, delay))


if __name__ == "__main__":
    args = sys.argv[1:]
    asyncio.run(main(int(args[0]), float(args[1] if len(args) > 1 else 5) / 1000, args[2] if len(args) > 2 else None))
