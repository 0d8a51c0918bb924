// Prints the WHATWG URL Standard's reading of each address in a JSON file, one JSON line each:
// {"ok":false} or {"ok":true,"href","protocol","hostname","host","port"}. The file holds
// {"inputs": [...], "base": optional base address to resolve them against}.
'use strict';
const fs = require('fs');

const job = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const out = [];
for (const text of job.inputs) {
  let url;
  try {
    url = job.base === undefined ? new URL(text) : new URL(text, job.base);
  } catch (e) {
    out.push(JSON.stringify({ok: false}));
    continue;
  }
  out.push(JSON.stringify({
    ok: true,
    href: url.href,
    protocol: url.protocol,
    hostname: url.hostname,
    host: url.host,
    port: url.port,
  }));
}
process.stdout.write(out.join('\n') + (out.length ? '\n' : ''));
