// Opens a generated viewer page in headless Chromium, over http from 127.0.0.1 or straight from
// disk, and checks what a person would see: every requested tile exists, the image shows whole at
// full view, and at full resolution the test image's markers sit at their exact pixels.
//
// node viewer-test.mjs --viewer openseadragon|panojs --mode http|file --site DIR --shots DIR
//                      --modules DIR [--chromium PATH]
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const args = {};
for (let i = 2; i < process.argv.length; i += 2)
  args[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
for (const key of ["viewer", "mode", "site", "shots", "modules"]) {
  if (!args[key]) {
    console.error(`missing --${key}`);
    process.exit(2);
  }
}
const { chromium } = createRequire(path.join(path.resolve(args.modules), "noop.js"))("playwright-core");

const site = path.resolve(args.site);
const pattern = JSON.parse(fs.readFileSync(path.join(site, "pattern.json"), "utf8"));
const isOsd = args.viewer === "openseadragon";
const pageName = isOsd ? "OpenSeadragon.html" : "PanoJS.html";
const tag = `${args.viewer}-${args.mode}`;
const view = { width: 1000, height: 700 };
const failures = [];
let passed = 0;
let failed = 0;

function check(ok, what) {
  if (ok) {
    passed++;
    console.log(`ok   ${what}`);
  } else {
    failed++;
    console.log(`FAIL ${what}`);
  }
}

// A small static server for the site folder; anything outside it or missing is a 404.
function serve(root) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png",
                  ".jpg": "image/jpeg", ".json": "application/json" };
  const server = http.createServer((req, res) => {
    const file = path.normalize(path.join(root, decodeURIComponent(new URL(req.url, "http://x").pathname)));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end("not found");
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The tile file a request names, or null for anything that is not a tile.
function tileFileOf(url) {
  const u = new URL(url);
  const rel = decodeURIComponent(u.pathname).replace(/^.*?\/(img_files\/|img\/)/, "$1");
  if (!/^img(_files)?\//.test(rel)) return null;
  return path.join(site, rel);
}

async function waitForTiles(page) {
  if (isOsd) {
    await page.waitForFunction(() => {
      const v = window.viewer;
      const item = v && v.world.getItemCount() > 0 && v.world.getItemAt(0);
      return item && item.getFullyLoaded() && v.imageLoader.jobsInProgress === 0;
    }, null, { timeout: 30000 });
  } else {
    await page.waitForFunction(() => {
      const tiles = Array.from(document.querySelectorAll(".panojs-tile"));
      return tiles.length > 0 && tiles.every((t) => t.complete && t.naturalWidth > 0);
    }, null, { timeout: 30000 });
  }
  // Let the viewer draw what has arrived.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.waitForTimeout(300);
}

// Screen position of an image pixel as the viewer places it.
async function screenOf(page, x, y) {
  return page.evaluate(([x, y, isOsd]) => {
    const v = window.viewer;
    if (isOsd) {
      const p = v.viewport.imageToViewerElementCoordinates(new OpenSeadragon.Point(x, y));
      return { x: p.x, y: p.y };
    }
    return { x: v.originX + x * v.scale, y: v.originY + y * v.scale };
  }, [x, y, isOsd]);
}

// Reads pixels of a screenshot in a blank page: a data: image leaves the canvas readable.
async function pixels(probe, png, points) {
  return probe.evaluate(async ([b64, points]) => {
    const img = new Image();
    img.src = "data:image/png;base64," + b64;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width;
    c.height = img.height;
    const ctx = c.getContext("2d");
    ctx.drawImage(img, 0, 0);
    return points.map((p) => Array.from(ctx.getImageData(Math.round(p.x), Math.round(p.y), 1, 1).data.slice(0, 3)));
  }, [png.toString("base64"), points]);
}

const near = (rgb, want, tol = 60) => rgb.every((v, i) => Math.abs(v - want[i]) <= tol);
const isGrey = (rgb) => Math.max(...rgb) - Math.min(...rgb) < 30 && rgb[0] > 70 && rgb[0] < 190;
const isDark = (rgb) => Math.max(...rgb) < 40;

async function main() {
  fs.mkdirSync(args.shots, { recursive: true });
  const server = args.mode === "http" ? await serve(site) : null;
  const url = server ? `http://127.0.0.1:${server.address().port}/${pageName}`
                     : pathToFileURL(path.join(site, pageName)).href;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "ombrix-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: args.chromium || "/usr/bin/chromium",
    headless: true,
    viewport: view,
    deviceScaleFactor: 1,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  try {
    const page = context.pages()[0] || (await context.newPage());
    const tileRequests = [];
    page.on("request", (r) => { if (tileFileOf(r.url())) tileRequests.push(r.url()); });
    page.on("requestfailed", (r) => failures.push(`request failed: ${r.url()} ${r.failure()?.errorText}`));
    page.on("response", (r) => { if (r.status() >= 400) failures.push(`HTTP ${r.status()}: ${r.url()}`); });
    page.on("pageerror", (e) => failures.push(`page error: ${e.message}`));
    const probe = await context.newPage();
    await probe.setContent("<!DOCTYPE html><title>probe</title>");
    // A page in the background gets its frames and input throttled.
    await page.bringToFront();

    await page.goto(url);
    await waitForTiles(page);

    // Full view: the whole image fits, letterboxed in the page's dark background.
    const shotFull = await page.screenshot({ path: path.join(args.shots, `${tag}-full.png`) });
    const origin = await screenOf(page, 0, 0);
    const corner = await screenOf(page, pattern.width, pattern.height);
    if (!isOsd) {
      // Computed here, not taken from the viewer: the whole image, centred, at most full size.
      const s = Math.min(view.width / pattern.width, view.height / pattern.height, 1);
      check(Math.abs(origin.x - (view.width - pattern.width * s) / 2) < 1 &&
            Math.abs(origin.y - (view.height - pattern.height * s) / 2) < 1, "full view is the whole image, centred");
    }
    check(origin.x >= -1 && origin.y >= -1 && corner.x <= view.width + 1 && corner.y <= view.height + 1 &&
          corner.x - origin.x > view.width * 0.9, `full view shows the whole image (${JSON.stringify([origin, corner])})`);
    const fullPoints = [];
    for (const m of pattern.markers) fullPoints.push(await screenOf(page, m.left + m.size / 2, m.top + m.size / 2));
    fullPoints.push(await screenOf(page, 32 + 64 * 10, 32 + 64 * 7));  // middle of a checker square
    const above = { x: (origin.x + corner.x) / 2, y: origin.y - 5 };
    const fullRgb = await pixels(probe, shotFull, [...fullPoints, above]);
    pattern.markers.forEach((m, i) =>
      check(near(fullRgb[i], m.rgb), `full view: ${m.name} marker at its place (${fullRgb[i]})`));
    check(isGrey(fullRgb[pattern.markers.length]), `full view: background pattern (${fullRgb[pattern.markers.length]})`);
    if (origin.y > 8) check(isDark(fullRgb.at(-1)), `full view: nothing above the image (${fullRgb.at(-1)})`);

    // Full resolution, the red marker's top-left corner in the middle of the view.
    const red = pattern.markers[0];
    const fullRes = isOsd ? Math.max(pattern.width, pattern.height).toString(2).length : 0;
    const before = tileRequests.length;
    if (isOsd) {
      await page.evaluate(([x, y]) => {
        const vp = window.viewer.viewport;
        vp.zoomTo(vp.imageToViewportZoom(1), null, true);
        vp.panTo(vp.imageToViewportCoordinates(new OpenSeadragon.Point(x, y)), true);
      }, [red.left, red.top]);
    } else {
      // The person's way first: a button, the wheel, a drag; then the exact spot.
      const scale0 = await page.evaluate(() => window.viewer.scale);
      await page.click("button[title='Zoom in']");
      const scale1 = await page.evaluate(() => window.viewer.scale);
      check(Math.abs(scale1 / scale0 - 2) < 1e-6, "the + button doubles the scale");
      const at = await screenOf(page, red.left, red.top);
      await page.mouse.move(at.x, at.y);
      await page.mouse.wheel(0, -300);
      await page.waitForTimeout(100);
      const scale2 = await page.evaluate(() => window.viewer.scale);
      const stays = await screenOf(page, red.left, red.top);
      check(scale2 > scale1 * 1.5 && Math.hypot(stays.x - at.x, stays.y - at.y) < 1.5,
            "the wheel zooms in around the pointer");
      const o0 = await page.evaluate(() => [window.viewer.originX, window.viewer.originY]);
      await page.mouse.move(500, 350);
      await page.mouse.down();
      await page.mouse.move(420, 300, { steps: 5 });
      await page.mouse.up();
      const o1 = await page.evaluate(() => [window.viewer.originX, window.viewer.originY]);
      check(Math.abs(o1[0] - o0[0] + 80) < 1 && Math.abs(o1[1] - o0[1] + 50) < 1, "dragging pans the image");
      await page.evaluate(([x, y]) => window.viewer.centerOn(x, y, 1), [red.left, red.top]);
    }
    await waitForTiles(page);
    const shotZoom = await page.screenshot({ path: path.join(args.shots, `${tag}-zoom.png`) });
    const c = await screenOf(page, red.left, red.top);
    check(Math.abs(c.x - view.width / 2) < 1 && Math.abs(c.y - view.height / 2) < 1, "zoomed onto the marker");
    const zoomed = tileRequests.slice(before);
    const fullResPrefix = isOsd ? `/img_files/${fullRes}/` : "/img/00000_";
    check(!tileRequests.slice(0, before).some((u) => u.includes(fullResPrefix)),
          `full view asks for no full resolution tile (${fullResPrefix})`);
    check(zoomed.some((u) => u.includes(fullResPrefix)), `zooming in asks for full resolution tiles (${fullResPrefix})`);
    // One image pixel per screen pixel: the marker's edges fall on exact pixels.
    const probes = [
      [12, 12, true], [red.size - 12, red.size - 12, true], [-12, -12, false], [red.size + 12, red.size + 12, false],
      [red.size / 2, -12, false], [-12, red.size / 2, false], [red.size - 3, 3, true], [red.size + 3, 3, false],
    ];
    const rgb = await pixels(probe, shotZoom, probes.map(([dx, dy]) => ({ x: c.x + dx, y: c.y + dy })));
    probes.forEach(([dx, dy, inside], i) =>
      check(inside ? near(rgb[i], red.rgb) : isGrey(rgb[i]),
            `full resolution: offset ${dx},${dy} is ${inside ? "red" : "background"} (${rgb[i]})`));

    // Every tile asked for exists on disk, and none was refused.
    check(tileRequests.length > 0, `tiles were requested (${tileRequests.length})`);
    const missing = tileRequests.filter((u) => !fs.existsSync(tileFileOf(u)));
    check(missing.length === 0, `every requested tile exists ${missing.slice(0, 5).join(" ")}`);
  } finally {
    await context.close();
    if (server) server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  // Refused requests and script errors seen on the way.
  for (const f of new Set(failures)) check(false, f);
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
