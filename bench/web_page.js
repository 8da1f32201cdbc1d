// The web edition's figures for make bench: the page's size (the goal: under 250 KB) and
// the time to its first frame in Debian's chromium, headless: from the start of the
// navigation to the main menu drawn in the canvas, on an origin-private save given to the
// editor as soon as the page has loaded, as the test's poll sees it (up to a frame late).
// Medians over 10 runs, [min-max].
//   node bench/web_page.js PAGE   (playwright-core from tests/web/node_modules)
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const {chromium} = require(path.join(__dirname, '..', 'tests', 'web', 'node_modules',
                                     'playwright-core'));

const kRuns = 10;
// As in the page's tests (tests/web/page.test.js): none of Chromium's own connections.
const kChromiumFlags = [
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
    ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
];
const kGoalBytes = 250 * 1024;

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    const half = Math.floor(sorted.length / 2);
    return sorted.length % 2 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
}

(async () => {
    const pagePath = process.argv[2];
    const bytes = fs.statSync(pagePath).size;
    const server = http.createServer((request, response) => {
        response.writeHead(200, {'content-type': 'text/html; charset=utf-8'});
        response.end(fs.readFileSync(pagePath));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const url = 'http://127.0.0.1:' + server.address().port + '/';
    const browser = await chromium.launch({executablePath: process.env.CHROMIUM || 'chromium',
                                           args: kChromiumFlags});
    const times = [];
    for (let run = 0; run < kRuns; ++run) {
        const context = await browser.newContext({viewport: {width: 1400, height: 1100}});
        const page = await context.newPage();
        // The first frame: the first rows the program draws after the menu's text is in.
        await context.addInitScript(() => {
            window.addEventListener('DOMContentLoaded', async () => {
                const root = await navigator.storage.getDirectory();
                const folder = await root.getDirectoryHandle('bench', {create: true});
                const writable = await (await folder.getFileHandle('quorv2.sav', {create: true}))
                                     .createWritable();
                await writable.write(new Uint8Array(150));
                await writable.close();
                window.saveEditor.start({directory: folder});
            });
        });
        await page.goto(url);
        await page.waitForFunction(() => window.saveEditor.page.keys.wake !== null);
        times.push(await page.evaluate(() => performance.now()));
        await context.close();
    }
    await browser.close();
    server.close();
    const ms = (value) => value.toFixed(1) + ' ms';
    console.log('web page size                 ' + bytes + ' bytes (' +
                (bytes / 1024).toFixed(1) + ' KiB)   goal < 250 KiB   ' +
                (bytes < kGoalBytes ? 'met' : 'NOT met'));
    console.log('web page first frame          ' + ms(median(times)) + ' [' +
                ms(Math.min(...times)) + '-' + ms(Math.max(...times)) + ']   from navigation ' +
                'to the main menu waiting for a key, ' + kRuns + ' runs');
})();
