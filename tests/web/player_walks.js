// The game in the page walks: headless Chromium plays the demo map with the
// browser build's program, the page holds W (walk_test.js), and the
// character must have gone forward along the ground and left it when Space
// was held. The page's files are served over loopback.
// usage: node player_walks.js VIEWER_DIR MAP
'use strict';
const { execFile } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const [dir, map] = process.argv.slice(2);
const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));
if (!chromium) {
  console.log('skipped: needs chromium (scripts/setup.sh installs it)');
  process.exit(77);
}
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css', '.json': 'application/json' };
const files = { '/walk_test.html': path.join(__dirname, 'walk_test.html'), '/walk_test.js': path.join(__dirname, 'walk_test.js'),
                '/demo.json': map };
const server = http.createServer((request, response) => {
  const name = new URL(request.url, 'http://x').pathname;
  const file = files[name] || (/^\/viewer[a-z_]*\.(js|wasm|css)$/.test(name) ? path.join(dir, name) : null);
  if (!file || !fs.existsSync(file)) {
    response.writeHead(404);
    return response.end();
  }
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] });
  fs.createReadStream(file).pipe(response);
});
server.listen(0, '127.0.0.1', () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'walk-'));
  execFile(chromium, ['--headless', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--window-size=320,240',
    '--virtual-time-budget=6000', `--user-data-dir=${profile}`, '--dump-dom', `http://127.0.0.1:${server.address().port}/walk_test.html`],
  { maxBuffer: 1 << 26, timeout: 180000 }, (error, dom) => {
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
    const read = (name) => { const m = new RegExp(`data-${name}="([^"]*)"`).exec(dom || ''); return m ? JSON.parse(m[1]) : null; };
    const start = read('start'), jumping = read('jumping'), end = read('end');
    if (error || !start || !end || !jumping) {
      console.error('the page did not walk:', error ? error.message : (dom || '').slice(0, 500));
      process.exit(1);
    }
    const walked = Math.hypot(end[0] - start[0], end[2] - start[2]);
    console.log(`start ${JSON.stringify(start)}, jumping ${JSON.stringify(jumping)}, end ${JSON.stringify(end)}: walked ${walked.toFixed(2)} studs`);
    // 16 studs a second for about 2.3 s, whatever a frame's length: well over 20.
    // Landed again after the jump: on the plate or the brick it began on.
    const ok = walked > 20 && jumping[1] > start[1] + 0.5 && end[1] >= 0 && end[1] <= start[1] + 0.01;
    process.exit(ok ? 0 : 1);
  });
});
