#!/usr/bin/python3
"""Forwards a free loopback port to 127.0.0.1:TARGET at most RATE bytes a second in each
direction: a slow link's bandwidth, which the client meets as writes that block once the
link's buffers are full. Writes the port it listens on to PORT_FILE, or prints it.

usage: slow_link.py TARGET RATE [PORT_FILE]"""
import asyncio
import sys

import relay  # beside this script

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
    await relay.serve(target, port_file, lambda reader, writer: pipe(reader, writer, rate))


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), float(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else None))
