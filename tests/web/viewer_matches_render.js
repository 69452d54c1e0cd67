// The browser build's viewer draws a map in headless Chromium (WebGL2 on
// SwiftShader) as `tamberly render` draws it natively (OpenGL on Mesa): the
// two pictures of each map differ by no more than noise (PSNR at least 40
// dB). The maps are the ones named and one made here of turned, coloured
// and textured parts. The page's files are served from the viewer's folder
// over loopback.
// usage: node viewer_matches_render.js VIEWER_DIR NATIVE_TAMBERLY MAP...
'use strict';
const { execFile } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const [dir, tamberly, ...named] = process.argv.slice(2);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'viewer-'));
let seed = 7;
const random = (lo, hi) => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return lo + (hi - lo) * (seed / 2147483648);
};
const round3 = (x) => Math.round(x * 1000) / 1000;
const parts = [];
for (let i = 0; i < 60; ++i)
  parts.push({ id: i + 1, p: [random(-40, 40), random(0, 6), random(-40, 10)].map(round3),
               s: [random(1, 8), random(0.4, 4), random(1, 8)].map(round3),
               r: i % 2 ? [random(-40, 40), random(0, 360), random(-40, 40)].map(round3) : [0, 0, 0],
               c: Math.floor(random(0, 16777215)), t: i % 3 ? 'smooth' : 'tile' });
const made = path.join(scratch, 'turned.json');
fs.writeFileSync(made, JSON.stringify({ v: 2, name: 'Turned', spawn: [0, 0, 12], parts, folders: [] }));
const maps = [...named, made];
const MIN_PSNR = 40;
const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));
if (!chromium) {
  console.log('skipped: needs chromium (scripts/setup.sh installs it)');
  process.exit(77);
}
const run = (program, args, options = {}) =>
  new Promise((resolve, reject) =>
    execFile(program, args, { maxBuffer: 1 << 27, timeout: 180000, ...options }, (error, stdout, stderr) =>
      error && !options.allowFailure ? reject(new Error(`${program}: ${error.message}\n${stderr}`)) : resolve({ stdout, stderr })));

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css', '.json': 'application/json' };
const served = new Map(maps.map((m, i) => [`/map${i}.json`, m]));
const server = http.createServer((request, response) => {
  const name = new URL(request.url, 'http://x').pathname;
  const file = served.get(name) || (/^\/[a-z_]+\.(html|js|wasm|css)$/.test(name) ? path.join(dir, name) : null);
  if (!file || !fs.existsSync(file)) {
    response.writeHead(404);
    return response.end();
  }
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});

server.listen(0, '127.0.0.1', async () => {
  const port = server.address().port;
  let failed = false;
  try {
    for (let i = 0; i < maps.length; ++i) {
      const page = `http://127.0.0.1:${port}/viewer.html?map=/map${i}.json&w=640&h=400&keep=1`;
      const { stdout } = await run(chromium, ['--headless', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
        '--virtual-time-budget=30000', `--user-data-dir=${path.join(scratch, 'profile')}`, '--dump-dom', page]);
      const picture = /data-picture="data:image\/png;base64,([^"]+)"/.exec(stdout);
      if (!picture) throw new Error(`${maps[i]}: the page drew nothing (${(/data-drawn="(\w+)"/.exec(stdout) || [])[1] || 'no answer'})`);
      const web = path.join(scratch, `web${i}.png`), native = path.join(scratch, `native${i}.png`);
      fs.writeFileSync(web, Buffer.from(picture[1], 'base64'));
      await run(tamberly, ['render', maps[i], '-o', native, '--size', '640x400'], { env: { ...process.env, LIBGL_ALWAYS_SOFTWARE: '1' } });
      const { stderr } = await run('compare', ['-metric', 'PSNR', web, native, path.join(scratch, 'diff.png')], { allowFailure: true });
      const psnr = parseFloat(stderr);
      const ok = stderr.trim() === 'inf' || psnr >= MIN_PSNR;
      console.log(`${path.basename(maps[i])}: PSNR ${stderr.trim()} dB against tamberly render${ok ? '' : ` (below ${MIN_PSNR})`}`);
      failed = failed || !ok;
    }
    // A map that is not there is said so, as text, over the canvas.
    const { stdout } = await run(chromium, ['--headless', '--no-sandbox', '--virtual-time-budget=30000',
      `--user-data-dir=${path.join(scratch, 'profile')}`, '--dump-dom', `http://127.0.0.1:${port}/viewer.html?map=/gone.json`]);
    const said = /<p id="note">([^<]*)<\/p>/.exec(stdout);
    console.log(`a missing map: ${said ? said[1] : 'nothing said'}`);
    failed = failed || !said || said[1] !== 'This game is not on the server any more.';
  } catch (error) {
    console.error(error.message);
    failed = true;
  }
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
  process.exit(failed ? 1 : 0);
});
