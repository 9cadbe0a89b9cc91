// A page served without its sprite sheet, or with one that cannot be decoded, runs on with an
// empty canvas: the trace line says -1, every frame prints -1, and Log.txt says why.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const CASES = [
    // The browser itself may report the failed fetch on its console (chromium does); nothing
    // else may be there.
    {name: 'missing', sheet: null, lines: ['画像ファイル data/texture/bullet2.png がありません'],
     browserReport: /\b404\b/},
    {name: 'not a PNG', sheet: Buffer.from('\x89PNG\r\n\x1a\n not a PNG after all', 'latin1'),
     lines: ['Image File Load Error : data/texture/bullet2.png'], browserReport: null},
];

// One browser for both cases: each case's server is an origin of its own (another port), so
// neither tab holds the other's one-copy lock.
describe('the sprite sheet', () => {
    let browser;

    before(async () => {
        browser = await h.launch();
    });

    after(async () => {
        await browser.close();
    });

    for (const testCase of CASES) {
        it(`${testCase.name}: -1 for every frame, and the log says why`, async () => {
            const server = await h.serve({[h.SHEET]: testCase.sheet});
            const tab = await browser.open(server.url());
            try {
                await h.framesAtLeast(tab, 10);
                const lines = (await h.output(tab)).split('\n');
                assert.match(lines[3], /Source\.cpp\[\d+\]:-1$/);
                assert.match(h.numbers(lines.join('\n')), /^(-1)+$/);
                const log = await h.logText(tab);
                for (const line of [...testCase.lines, 'Image: data/texture/bullet2.png: ']) {
                    assert.ok(log.includes(line), `not in Log.txt: ${line}\n${log}`);
                }
                const record = await tab.records();
                assert.deepEqual(record.errors, []);
                const consoleErrors = record.console.filter((message) => message.type === 'error' &&
                    !(testCase.browserReport && testCase.browserReport.test(message.text)));
                assert.deepEqual(consoleErrors, []);
            } finally {
                await tab.close();
                await server.close();
            }
        });
    }
});
