// One copy per origin and browser profile: a second tab is refused at once (status -1, nothing
// on its console), with the started-twice lines in its own Log.txt and in the running tab's;
// once the running tab has gone, a new one runs.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const STARTED_TWICE = [
    '二重起動されています、ソフトを終了します',
    'gamelib: started twice: another copy is already running for this user, so this one ends',
];

describe('a second tab', () => {
    let server, browser, running;

    before(async () => ({server, browser, tab: running} = await h.openPage()));
    after(() => h.closePage({server, browser}));

    it('is refused, and its lines reach the running tab\'s log', async () => {
        const before = await h.logText(running);
        const second = await browser.open(server.url());
        assert.equal(await h.waitFor('the refused tab\'s end', () => h.ended(second)), 'status -1');
        assert.equal(await h.output(second), '');
        const own = await h.logText(second);
        for (const line of ['gamelib: starting', ...STARTED_TWICE]) {
            assert.ok(own.includes(line), `not in the refused tab's Log.txt: ${line}\n${own}`);
        }
        // The running tab's log: as it was, then the refused tab's lines.
        const log = await h.waitFor('the relayed lines', async () => {
            const text = await h.logText(running);
            return text.includes(STARTED_TWICE[1]) ? text : null;
        });
        assert.ok(log.startsWith(before), log);
        assert.equal(log.slice(before.length), own, log);
        assert.equal(await h.ended(running), null);
        await h.assertNoErrors(assert, running, second);
        await second.close();
    });

    it('runs once the running tab has gone', async () => {
        await running.close();
        const next = await browser.open(server.url());
        await h.framesAtLeast(next, 10);
        assert.ok(!(await h.logText(next)).includes(STARTED_TWICE[1]));
        await h.assertNoErrors(assert, next);
    });
});
