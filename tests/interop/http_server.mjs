// A streamable HTTP MCP server built with the reference SDK, for the interoperability tests.
//   node http_server.mjs [--json] [--stateless] [--token T] [--seconds N]
// Listens on 127.0.0.1 with a port the system picks and prints "port <n>" on standard output.
// Tools: echo (returns its "message") and fail (an error result). Prints "deleted <id>" when a
// session is ended with DELETE. Exits when standard input ends or after --seconds (default 60).
import http from "node:http";
import { randomUUID } from "node:crypto";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";
import { z } from "zod";

const args = process.argv.slice(2);
const flag = (name) => args.includes(name);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const jsonReplies = flag("--json");
const stateless = flag("--stateless");
const token = option("--token", "");
const seconds = Number(option("--seconds", "60"));

function newServer() {
  const server = new McpServer({ name: "interop-http", version: "1.0.0" });
  server.registerTool(
    "echo",
    { description: "Echoes the message", inputSchema: { message: z.string() } },
    async ({ message }) => ({ content: [{ type: "text", text: message }] }),
  );
  server.registerTool("fail", { description: "Always fails" }, async () => ({
    content: [{ type: "text", text: "it failed" }],
    isError: true,
  }));
  return server;
}

const sessions = new Map();

async function readBody(req) {
  const chunks = [];
  for await (const c of req) chunks.push(c);
  const text = Buffer.concat(chunks).toString("utf8");
  return text ? JSON.parse(text) : undefined;
}

const httpServer = http.createServer(async (req, res) => {
  try {
    if (token && req.headers["authorization"] !== `Bearer ${token}`) {
      res.writeHead(401, { "content-type": "text/plain" }).end("unauthorized");
      return;
    }
    const body = req.method === "POST" ? await readBody(req) : undefined;
    if (stateless) {
      const server = newServer();
      const transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: undefined,
        enableJsonResponse: jsonReplies,
      });
      res.on("close", () => {
        transport.close();
        server.close();
      });
      await server.connect(transport);
      await transport.handleRequest(req, res, body);
      return;
    }
    const sid = req.headers["mcp-session-id"];
    let transport = sid ? sessions.get(sid) : undefined;
    if (!transport) {
      if (sid || req.method !== "POST" || body?.method !== "initialize") {
        res.writeHead(404, { "content-type": "text/plain" }).end("no such session");
        return;
      }
      transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        enableJsonResponse: jsonReplies,
        onsessioninitialized: (id) => sessions.set(id, transport),
      });
      await newServer().connect(transport);
    }
    await transport.handleRequest(req, res, body);
    if (req.method === "DELETE" && sid) {
      sessions.delete(sid);
      process.stdout.write(`deleted ${sid}\n`);
    }
  } catch (err) {
    if (!res.headersSent) res.writeHead(500, { "content-type": "text/plain" });
    res.end(String(err));
  }
});

httpServer.listen(0, "127.0.0.1", () => {
  process.stdout.write(`port ${httpServer.address().port}\n`);
});

const quit = () => process.exit(0);
setTimeout(quit, seconds * 1000);
process.stdin.on("end", quit);
process.stdin.on("close", quit);
process.stdin.resume();
