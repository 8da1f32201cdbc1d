// The web edition in a real browser: Debian's chromium, headless, driven by playwright-core
// (no browser of its own). The page, build/web/saveeditor.html, served on 127.0.0.1 and
// opened from file://. Every canvas pixel against a picture this test draws from its own
// palette and the generated glyphs, for the grids web_screen_grids prints; the keys the
// page gives; a store in place through an origin-private folder (the same handles as a
// folder the user picks), its backup, "N", a save changed before "Y"; the download; and
// nothing scheduled while the editor waits for a key.
//
// Run by tests/web/run, which sets SAVEEDITOR_PAGE, SAVEEDITOR_SCREEN_GRIDS,
// SAVEEDITOR_GLYPH_TABLE and CHROMIUM.
'use strict';
const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const {execFileSync} = require('node:child_process');
const {chromium} = require('playwright-core');

const pagePath = process.env.SAVEEDITOR_PAGE;
const grids = JSON.parse(execFileSync(process.env.SAVEEDITOR_SCREEN_GRIDS, {encoding: 'utf8'}));
const sampleSave = Uint8Array.from(grids.save);

// The PC's 16 colours, as this test knows them.
const kPalette = [
    [0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170],
    [170, 85, 0], [170, 170, 170], [85, 85, 85], [85, 85, 255], [85, 255, 85],
    [85, 255, 255], [255, 85, 85], [255, 85, 255], [255, 255, 85], [255, 255, 255],
];

// The glyphs of 0x20..0x7E from the table the native build generated: 16 rows each.
const glyphs = (() => {
    const text = fs.readFileSync(process.env.SAVEEDITOR_GLYPH_TABLE, 'utf8');
    const rows = [...text.matchAll(/\{\{((?:0x[0-9A-Fa-f]{2},?\s*){16})\}\}/g)];
    assert.equal(rows.length, 95, 'the glyph table holds 95 glyphs');
    return rows.map((match) => match[1].split(',').map((byte) => parseInt(byte, 16)));
})();

// The picture of a grid (rows of [text, colours as hex digits]) at `scale`, RGBA.
function pictureOf(grid, scale) {
    const width = 640 * scale;
    const picture = Buffer.alloc(width * 480 * scale * 4);
    for (let row = 0; row < 30; ++row) {
        const [text, colours] = grid[row];
        for (let column = 0; column < 80; ++column) {
            const code = text.charCodeAt(column);
            const glyph = code >= 0x20 && code <= 0x7E ? glyphs[code - 0x20] : glyphs[0];
            const colour = kPalette[parseInt(colours[column], 16)];
            for (let y = 0; y < 16 * scale; ++y)
                for (let x = 0; x < 8 * scale; ++x) {
                    const set = (glyph[Math.floor(y / scale)] >> (7 - Math.floor(x / scale))) & 1;
                    const offset = ((row * 16 * scale + y) * width + column * 8 * scale + x) * 4;
                    const [r, g, b] = set ? colour : kPalette[0];
                    picture[offset] = r;
                    picture[offset + 1] = g;
                    picture[offset + 2] = b;
                    picture[offset + 3] = 255;
                }
        }
    }
    return picture;
}

// A grid of `rows` text lines in one colour on black.
function gridOf(lines, colour) {
    const grid = [];
    for (let row = 0; row < 30; ++row) {
        const text = (lines[row] || '').padEnd(80).slice(0, 80);
        grid.push([text, colour.repeat(80)]);
    }
    return grid;
}

// Chromium kept to the page: none of its own connections (this machine has no network but
// the loopback, and they would be refused at every start), no GPU. Its sandbox is off only
// for root, which it refuses to run under otherwise.
const kChromiumFlags = [
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
    ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
];

let browser;
let server;
let origin;

before(async () => {
    server = http.createServer((request, response) => {
        if (request.url === '/' || request.url === '/saveeditor.html') {
            response.writeHead(200, {'content-type': 'text/html; charset=utf-8'});
            response.end(fs.readFileSync(pagePath));
        } else {
            response.writeHead(404);
            response.end();
        }
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    origin = 'http://127.0.0.1:' + server.address().port + '/';
    browser = await chromium.launch({
        executablePath: process.env.CHROMIUM,
        args: kChromiumFlags,
    });
});

after(async () => {
    if (browser) await browser.close();
    if (server) server.close();
});

// A page of its own, from the server or from file://, with every timer and animation frame
// it asks for counted (window.scheduled).
async function openPage({fromFile = false, height = 1100} = {}) {
    const context = await browser.newContext({viewport: {width: 1400, height},
                                              acceptDownloads: true});
    const page = await context.newPage();
    const faults = [];
    page.on('pageerror', (error) => faults.push(error.message));
    await context.addInitScript(() => {
        window.scheduled = {timeouts: 0, intervals: 0, frames: 0};
        const count = (name, original) => function (...args) {
            window.scheduled[name]++;
            return original.apply(this, args);
        };
        window.setTimeout = count('timeouts', window.setTimeout);
        window.setInterval = count('intervals', window.setInterval);
        window.requestAnimationFrame = count('frames', window.requestAnimationFrame);
    });
    await page.goto(fromFile ? 'file://' + path.resolve(pagePath) : origin);
    page.faults = faults;
    return page;
}

// The page's origin-private folder `name`, with `files` ({name: bytes}) in it, given to
// the editor as the folder a user picks.
async function startInFolder(page, files, name = 'game') {
    await page.evaluate(async ({name, files}) => {
        const root = await navigator.storage.getDirectory();
        const folder = await root.getDirectoryHandle(name, {create: true});
        for (const [file, bytes] of Object.entries(files)) {
            const writable = await (await folder.getFileHandle(file, {create: true}))
                                 .createWritable();
            await writable.write(new Uint8Array(bytes));
            await writable.close();
        }
        window.testFolder = folder;
        window.saveEditor.start({directory: folder});
    }, {name, files: Object.fromEntries(Object.entries(files).map(([k, v]) => [k, [...v]]))});
    await waitingForKey(page);
}

// The files of the folder, by name (a folder in it as no bytes).
async function folderFiles(page) {
    const files = await page.evaluate(async () => {
        const files = {};
        for await (const [name, handle] of window.testFolder.entries())
            files[name] = handle.kind === 'file'
                              ? [...new Uint8Array(await (await handle.getFile()).arrayBuffer())]
                              : [];
        return files;
    });
    return Object.fromEntries(Object.entries(files).map(([k, v]) => [k, Uint8Array.from(v)]));
}

// Until the editor sleeps for a key (or has ended).
async function waitingForKey(page) {
    await page.waitForFunction(() => window.saveEditor.page.keys.wake !== null ||
                                     window.saveEditor.page.outcome !== null);
}

async function type(page, keys) {
    for (const key of keys) {
        await page.keyboard.press(key === ' ' ? 'Space' : key);
        await waitingForKey(page);
    }
}

async function ended(page) {
    await page.waitForFunction(() => window.saveEditor.page.outcome !== null);
    return page.evaluate(() => window.saveEditor.page.outcome);
}

// The canvas's pixels, RGBA, and its size.
async function canvasPixels(page) {
    const {width, height, data} = await page.evaluate(() => {
        const canvas = document.getElementById('screen');
        const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
        let binary = '';
        for (let i = 0; i < pixels.data.length; i += 0x8000)
            binary += String.fromCharCode(...pixels.data.subarray(i, i + 0x8000));
        return {width: canvas.width, height: canvas.height, data: btoa(binary)};
    });
    return {width, height, data: Buffer.from(data, 'base64')};
}

// The first pixel that differs, in words; null when all are equal.
function firstDifference(actual, expected, width) {
    if (actual.length !== expected.length)
        return 'the canvas has ' + actual.length / 4 + ' pixels, the picture ' +
               expected.length / 4;
    for (let i = 0; i < actual.length; i += 4)
        if (actual[i] !== expected[i] || actual[i + 1] !== expected[i + 1] ||
            actual[i + 2] !== expected[i + 2] || actual[i + 3] !== expected[i + 3]) {
            const pixel = i / 4;
            return 'pixel ' + (pixel % width) + ',' + Math.floor(pixel / width) + ' is ' +
                   [...actual.subarray(i, i + 4)] + ', not ' + [...expected.subarray(i, i + 4)];
        }
    return null;
}

async function expectCanvasShows(page, grid, scale, what) {
    const canvas = await canvasPixels(page);
    assert.equal(canvas.width, 640 * scale, what + ': the canvas width');
    assert.equal(canvas.height, 480 * scale, what + ': the canvas height');
    assert.equal(firstDifference(canvas.data, pictureOf(grid, scale), canvas.width), null, what);
}

function withByte(bytes, position, value) {
    const copy = Uint8Array.from(bytes);
    copy[position - 1] = value;
    return copy;
}

// The bytes that differ, as 1-based positions.
function changedPositions(before, after) {
    const positions = [];
    for (let i = 0; i < Math.max(before.length, after.length); ++i)
        if (before[i] !== after[i]) positions.push(i + 1);
    return positions;
}

test('every screen of a session is the rasteriser\'s picture, pixel for pixel', async () => {
    // Two sessions, a picture after every step: each screen drawn over the one before it,
    // as the page updates only the cells that changed.
    const sessions = [
        [['', 'main_menu'], ['5', 'party_editor'], [' ', 'main_menu'], ['9', 'level_menu'],
         ['1', 'level_editor'], [' ', 'level_menu'], ['9', 'main_menu'], ['A', 'exit_prompt']],
        [['1>', 'item_editor']],
    ];
    for (const steps of sessions) {
        const page = await openPage();
        await startInFolder(page, {'quorv2.sav': sampleSave});
        let typed = '';
        for (const [keys, screen] of steps) {
            await type(page, keys);
            typed += keys;
            await expectCanvasShows(page, grids.screens[screen], 1,
                                    screen + ' after "' + typed + '"');
        }
        assert.deepEqual(page.faults, []);
        await page.context().close();
    }
});

test('the picture takes the largest whole scale that fits the page', async () => {
    const page = await openPage({height: 1400});
    await startInFolder(page, {'quorv2.sav': sampleSave});
    await expectCanvasShows(page, grids.screens.main_menu, 2, 'the main menu at scale 2');
    // Made smaller, the page draws the whole picture again at the scale that now fits.
    await page.setViewportSize({width: 1000, height: 800});
    await waitingForKey(page);
    await type(page, '1>');
    await expectCanvasShows(page, grids.screens.item_editor, 1, 'the item editor at scale 1');
    await page.context().close();
});

test('opened from file://, the save picked is edited and offered as a download', async () => {
    const page = await openPage({fromFile: true});
    // No folder picker is driven here: the page's other button, as in any browser.
    const chooser = page.waitForEvent('filechooser');
    await page.click('#open-file');
    await (await chooser).setFiles({name: 'QUORV2.SAV', mimeType: 'application/octet-stream',
                                    buffer: Buffer.from(sampleSave)});
    await waitingForKey(page);
    await expectCanvasShows(page, grids.screens.main_menu, 1, 'the main menu from file://');
    await type(page, '1> A');
    const download = page.waitForEvent('download');
    await page.keyboard.press('y');
    const offered = await download;
    assert.equal(offered.suggestedFilename(), 'QUORV2.SAV');
    const bytes = fs.readFileSync(await offered.path());
    assert.deepEqual(changedPositions(sampleSave, bytes), [101]);
    assert.equal(bytes[100], 4);
    assert.deepEqual(await ended(page), {code: 0, stored: true, reason: ''});
    assert.match(await page.textContent('#status'), /offered as a download as QUORV2\.SAV/);
    await page.context().close();
});

test('"Y" in place: the backup first, then only the sixteen bytes', async () => {
    const page = await openPage();
    // A byte past 15 loads as 15 and is stored so: position 103 holds 200 here.
    const save = withByte(sampleSave, 103, 200);
    await startInFolder(page, {'quorv2.sav': save, 'quorv2.bak': [1, 2, 3]});
    await type(page, '1>> 8< A');
    await page.keyboard.press('Y');
    assert.deepEqual(await ended(page), {code: 0, stored: true, reason: ''});
    const files = await folderFiles(page);
    assert.deepEqual(Object.keys(files).sort(), ['quorv2.bak', 'quorv2.sav']);
    assert.deepEqual(files['quorv2.bak'], save, 'the backup is the save as it was');
    assert.deepEqual(changedPositions(save, files['quorv2.sav']), [101, 103, 119]);
    assert.deepEqual([...files['quorv2.sav'].subarray(100, 103)], [5, 0, 15]);
    assert.equal(files['quorv2.sav'][118], 6);
    assert.match(await page.textContent('#status'), /written in place/);
    // The canvas is blank once the editor has ended.
    await expectCanvasShows(page, gridOf([], '0'), 1, 'the canvas after the end');
    await page.context().close();
});

test('a short save grows to 143 bytes, and a missing one is created in the folder', async () => {
    for (const files of [{'quorv2.sav': [9, 9, 9]}, {}]) {
        const page = await openPage();
        await startInFolder(page, files);
        await type(page, 'A');
        await page.keyboard.press('y');
        assert.equal((await ended(page)).code, 0);
        const saved = (await folderFiles(page))['quorv2.sav'];
        assert.equal(saved.length, 143);
        await page.context().close();
    }
});

test('"N" writes nothing, and makes no backup', async () => {
    const page = await openPage();
    await startInFolder(page, {'quorv2.sav': sampleSave});
    await type(page, '1>>> 9' + '1> 9A');
    await page.keyboard.press('n');
    assert.deepEqual(await ended(page), {code: 0, stored: false, reason: ''});
    const files = await folderFiles(page);
    assert.deepEqual(Object.keys(files), ['quorv2.sav']);
    assert.deepEqual(files['quorv2.sav'], sampleSave);
    await page.context().close();
});

test('a save changed between the load and "Y" is refused with 70, nothing written', async () => {
    const page = await openPage();
    await startInFolder(page, {'quorv2.sav': sampleSave});
    await type(page, '1> A');
    // The game saves meanwhile: one of the sixteen bytes is new.
    const changed = withByte(sampleSave, 117, 5);
    await page.evaluate(async (bytes) => {
        const handle = await window.testFolder.getFileHandle('quorv2.sav');
        const writable = await handle.createWritable();
        await writable.write(new Uint8Array(bytes));
        await writable.close();
    }, [...changed]);
    await page.keyboard.press('Y');
    await waitingForKey(page);
    if (process.env.SAVEEDITOR_SCREENSHOTS)
        await page.screenshot({path: path.join(process.env.SAVEEDITOR_SCREENSHOTS, 'error.png')});
    // The report and the prompt below the exit prompt, in light grey, as in the window:
    // the whole screen moved up to make room for them. The address is this build's own.
    const lines = [];
    lines[27] = 'Permission denied in module DEDOVIV  at address ';
    lines[29] = 'Hit any key to return to system';
    const expected = pictureOf(gridOf(lines, '7'), 1);
    const canvas = await canvasPixels(page);
    for (const row of [27, 29]) {
        const width = lines[row].length * 8;
        const cells = (picture) => {
            const part = [];
            for (let y = row * 16; y < (row + 1) * 16; ++y)
                part.push(picture.subarray(y * 640 * 4, (y * 640 + width) * 4));
            return Buffer.concat(part);
        };
        assert.equal(firstDifference(cells(canvas.data), cells(expected), width), null,
                     'row ' + (row + 1) + ' shows "' + lines[row] + '"');
    }
    // Nothing ends until a key is pressed.
    assert.equal(await page.evaluate(() => window.saveEditor.page.outcome), null);
    await page.keyboard.press('x');
    const outcome = await ended(page);
    assert.equal(outcome.code, 70);
    assert.match(outcome.reason, /changed on disk since it was loaded; nothing was written/);
    assert.match(await page.textContent('#status'), /error 70/);
    const files = await folderFiles(page);
    assert.deepEqual(Object.keys(files), ['quorv2.sav']);
    assert.deepEqual(files['quorv2.sav'], changed);
    await page.context().close();
});

test('a save that is no file ends with the program\'s own error, nothing created', async () => {
    const page = await openPage();
    await page.evaluate(async () => {
        const root = await navigator.storage.getDirectory();
        const folder = await root.getDirectoryHandle('folder-save', {create: true});
        await folder.getDirectoryHandle('quorv2.sav', {create: true});
        window.testFolder = folder;
        window.saveEditor.start({directory: folder});
    });
    await waitingForKey(page);
    assert.equal(await page.evaluate(() => window.saveEditor.page.outcome), null,
                 'the report waits for a key');
    await page.keyboard.press('Enter');
    const outcome = await ended(page);
    assert.equal(outcome.code, 75);
    assert.equal(outcome.reason, 'quorv2.sav is not an ordinary file');
    assert.match(await page.textContent('#status'), /error 75: quorv2\.sav is not an ordinary file/);
    assert.deepEqual(Object.keys(await folderFiles(page)), ['quorv2.sav']);
    await page.context().close();
});

test('a second tab on the same save is refused with 70; the first still stores', async () => {
    const first = await openPage();
    await startInFolder(first, {'quorv2.sav': sampleSave});
    const second = await first.context().newPage();
    await second.goto(origin);
    await second.evaluate(async () => {
        const root = await navigator.storage.getDirectory();
        window.testFolder = await root.getDirectoryHandle('game');
        window.saveEditor.start({directory: window.testFolder});
    });
    await waitingForKey(second);
    await second.keyboard.press('Enter');
    const refused = await ended(second);
    assert.equal(refused.code, 70);
    assert.equal(refused.reason, 'quorv2.sav is open in another editor');
    await first.bringToFront();
    await type(first, '1> A');
    await first.keyboard.press('Y');
    assert.equal((await ended(first)).code, 0);
    const files = await folderFiles(first);
    assert.deepEqual(changedPositions(sampleSave, files['quorv2.sav']), [101]);
    assert.deepEqual(files['quorv2.bak'], sampleSave);
    // Closed, the save is free again.
    await second.evaluate(() => window.saveEditor.start({directory: window.testFolder}));
    await waitingForKey(second);
    await type(second, 'A');
    await second.keyboard.press('N');
    assert.deepEqual(await ended(second), {code: 0, stored: false, reason: ''});
    await first.context().close();
});

test('the page\'s keys give the KeyStrings of the PC\'s table', async () => {
    const page = await openPage();
    await startInFolder(page, {'quorv2.sav': sampleSave});
    await page.evaluate(() => {
        window.taken = [];
        window.saveEditor.page.tookKey = (bytes) => window.taken.push(bytes);
    });
    const cases = [
        ['x', [0x78]], ['Shift+KeyX', [0x58]], ['Comma', [0x2C]], ['Shift+Comma', [0x3C]],
        ['Enter', [0x0D]], ['Escape', [0x1B]], ['Backspace', [0x08]], ['Tab', [0x09]],
        ['Shift+Tab', [0x00, 0x0F]], ['Control+KeyC', [0x03]], ['Control+Digit2', [0x00, 0x03]],
        ['Alt+KeyQ', [0x00, 0x10]], ['Alt+Digit1', [0x00, 0x78]], ['F1', [0x00, 0x3B]],
        ['F12', [0x00, 0x86]], ['Shift+F2', [0x00, 0x55]], ['ArrowUp', [0x00, 0x48]],
        ['Control+ArrowLeft', [0x00, 0x73]], ['PageDown', [0x00, 0x51]], ['Delete', [0x00, 0x53]],
        // Dropped: combinations the PC has no code for, keys that give nothing.
        ['Control+ArrowUp', null], ['Alt+Enter', null], ['Alt+Comma', null], ['Shift', null],
        ['Control+Tab', null], ['Alt+ArrowLeft', null],
    ];
    for (const [key, bytes] of cases) {
        await page.evaluate(() => { window.taken = []; });
        await page.keyboard.press(key);
        await waitingForKey(page);
        assert.deepEqual(await page.evaluate(() => window.taken), bytes ? [bytes] : [], key);
    }
    await page.context().close();
});

test('a key held down as the editor starts counts only once released', async () => {
    const page = await openPage();
    await page.evaluate(() => {
        window.taken = [];
        window.saveEditor.page.tookKey = (bytes) => window.taken.push(bytes);
    });
    // The "1" that started the editor is still down: the browser sends only its repeats.
    await page.keyboard.down('Digit1');
    await startInFolder(page, {'quorv2.sav': sampleSave});
    await page.keyboard.down('Digit1');
    await page.keyboard.down('Digit1');
    await waitingForKey(page);
    await page.keyboard.up('Digit1');
    await waitingForKey(page);
    assert.deepEqual(await page.evaluate(() => window.taken), []);
    await expectCanvasShows(page, grids.screens.main_menu, 1, 'still the main menu');
    await type(page, '1>');
    await expectCanvasShows(page, grids.screens.item_editor, 1, 'the item editor');
    await page.context().close();
});

test('while the editor waits for a key, nothing is scheduled and nothing runs', async () => {
    const page = await openPage();
    await startInFolder(page, {'quorv2.sav': sampleSave});
    await type(page, '1');
    // Every way back into the program: the page's key source and its drawing.
    await page.evaluate(() => {
        window.calls = 0;
        const keys = window.saveEditor.page.keys;
        for (const name of ['readable', 'take']) {
            const original = keys[name];
            keys[name] = function (...args) {
                window.calls++;
                return original.apply(this, args);
            };
        }
        const scale = window.saveEditor.page.scale;
        window.saveEditor.page.scale = () => (window.calls++, scale());
        window.scheduledBefore = {...window.scheduled};
    });
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const idle = await page.evaluate(() => ({calls: window.calls, before: window.scheduledBefore,
                                              after: window.scheduled}));
    assert.equal(idle.calls, 0, 'the program did not run while it waited');
    assert.deepEqual(idle.after, idle.before, 'no timer or animation frame was asked for');
    // A key still wakes it.
    await type(page, '>');
    assert.ok(await page.evaluate(() => window.calls) > 0);
    await expectCanvasShows(page, grids.screens.item_editor, 1, 'the item editor');
    await page.context().close();
});
