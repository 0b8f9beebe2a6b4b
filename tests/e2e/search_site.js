'use strict';
// A local look-alike of the search engine that the seeded examples drive: its
// home page with the input `kw` and the button `su`, a results page, and the
// sample site a result links to, over https with a self-signed certificate
// made at test time. The test browser reaches it under the real host names
// through the launch arguments `browserArgs()` gives.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');

const HOSTS = ['www.baidu.com', 'baidu.com', 'www.abc.com', 'abc.com'];

const HOME = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>百度一下，你就知道</title></head>
<body><div id="head"><a href="https://www.baidu.com/news">新闻</a> <a href="https://www.baidu.com/map">地图</a></div>
<form id="form" action="/s" method="get"><input id="kw" name="wd" type="text" autocomplete="off">
<input type="submit" id="su" value="百度一下"></form>
<div style="height:1500px"></div><a href="https://www.baidu.com/about">关于百度</a></body></html>`;

const results = (query) => `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${query}_百度搜索</title></head>
<body><form action="/s"><input id="kw" name="wd" type="text" value="${query}"><input type="submit" id="su" value="百度一下"></form>
<div id="content_left"><h3><a href="https://www.abc.com/">abc.com - ABC官网</a></h3>
<h3><a href="https://www.baidu.com/link?url=2">ABC - 百度百科</a></h3></div></body></html>`;

const SAMPLE_SITE = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>ABC官网</title></head>
<body><h1>ABC</h1><a href="https://www.abc.com/news">News</a> <a href="https://www.abc.com/shows">Shows</a></body></html>`;

function selfSignedCertificate(folder) {
  const key = path.join(folder, 'key.pem');
  const cert = path.join(folder, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=www.baidu.com',
    '-addext', `subjectAltName=${HOSTS.map((h) => `DNS:${h}`).join(',')}`, '-keyout', key, '-out', cert], { stdio: 'ignore' });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(cert) };
}

// Starts the site on 127.0.0.1; resolves { port, requests, browserArgs(), close() }.
async function startSearchSite() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-site-'));
  const requests = [];
  const server = https.createServer(selfSignedCertificate(folder), (request, response) => {
    const url = new URL(request.url, `https://${request.headers.host}`);
    requests.push(`${url.hostname}${url.pathname}${url.search}`);
    const onSample = url.hostname.endsWith('abc.com');
    let body = null;
    if (onSample) body = SAMPLE_SITE;
    else if (url.pathname === '/') body = HOME;
    else if (url.pathname === '/s') body = results((url.searchParams.get('wd') ?? '').replace(/[<>&"]/g, ''));
    response.writeHead(body === null ? 404 : 200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(body ?? 'not found');
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    port,
    requests,
    // One launch argument per line, as the settings form takes them.
    browserArgs: () => [
      '--disable-gpu', '--disable-software-rasterizer', '--ignore-certificate-errors',
      `--host-resolver-rules=${HOSTS.map((h) => `MAP ${h} 127.0.0.1:${port}`).join(',')}`,
    ].join('\n'),
    close: () => new Promise((resolve) => {
      server.closeAllConnections?.();
      server.close(() => {
        fs.rmSync(folder, { recursive: true, force: true });
        resolve();
      });
    }),
  };
}

module.exports = { startSearchSite };
