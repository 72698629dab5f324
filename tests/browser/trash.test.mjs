// Taking a deletion back (toast, Ctrl+Z) and the trash dialog, in a real Chromium with a real
// IndexedDB, outside the application.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { note, storedNotes, suite } from './harness.mjs';

const s = suite();
before(() => s.start(), { timeout: 180_000 });
after(() => s.stop());

const DAY = 24 * 60 * 60 * 1000;
const itemTitles = (page) => page.$$eval('.list li.item .item-title', (els) => els.map((e) => e.textContent));
const selectedTitle = (page) => page.textContent('.list li.item.selected .item-title');

async function waitStore(page, test, what) {
  let all;
  for (let i = 0; i < 100; i++) {
    all = await storedNotes(page);
    if (test(all)) return all;
    await page.waitForTimeout(50);
  }
  assert.fail(`${what}: ${JSON.stringify(all)}`);
}

describe('taking a deletion back', () => {
  it('"Вернуть" puts the note back in its place, selected, with its record as before', async () => {
    const a = note('Альфа', { updatedAt: 3000 });
    const b = note('Бета', { updatedAt: 2000 });
    const c = note('Гамма', { updatedAt: 1000 });
    const { context, page } = await s.panel({ notes: [a, b, c] });
    await page.click('.list li.item:has-text("Бета")');
    await page.click('.editor-bar .danger');
    await page.waitForSelector('.undo-toast');
    assert.equal(await page.textContent('.undo-toast span'), 'Заметка удалена');
    assert.deepEqual(await itemTitles(page), ['Альфа', 'Гамма']);
    await waitStore(page, (all) => all.find((r) => r.id === b.id).deletedAt > 0, 'deleted');

    await page.click('.undo-toast button:has-text("Вернуть")');
    await page.waitForSelector('.undo-toast', { state: 'detached' });
    await page.waitForFunction(() => document.querySelectorAll('.list li.item').length === 3);
    assert.deepEqual(await itemTitles(page), ['Альфа', 'Бета', 'Гамма']);
    assert.equal(await selectedTitle(page), 'Бета');
    const all = await waitStore(page, (all) => all.find((r) => r.id === b.id).deletedAt === null, 'restored');
    assert.deepEqual(
      all.find((r) => r.id === b.id),
      b,
      'the record is the one from before the deletion, updatedAt included',
    );
    await context.close();
  });

  it('Ctrl+Z brings it back unless the user has typed into a field since; the offer ends after a while', async () => {
    const a = note('Первая', { updatedAt: 2000 });
    const b = note('Вторая', { updatedAt: 1000 });
    const { context, page } = await s.panel({ notes: [a, b] });

    // The editor takes the focus after the deletion; with nothing typed, Ctrl+Z still undoes it.
    await page.click('.editor-bar .danger');
    await page.waitForSelector('.undo-toast');
    await page.keyboard.press('Control+z');
    await page.waitForSelector('.undo-toast', { state: 'detached' });
    await page.waitForFunction(() => document.querySelectorAll('.list li.item').length === 2);
    assert.deepEqual(await itemTitles(page), ['Первая', 'Вторая']);
    assert.equal(await selectedTitle(page), 'Первая');

    // Typed text in the editor keeps Ctrl+Z for the text.
    await page.click('.editor-bar .danger');
    await page.waitForSelector('.undo-toast');
    await page.click('textarea.input');
    await page.keyboard.type('x');
    await page.keyboard.press('Control+z');
    // The open note's row follows a key typed into its editor a frame later: wait for it to
    // settle, then read it (a restored deletion would leave two rows, and the check fails).
    await page
      .waitForFunction(
        () => [...document.querySelectorAll('.list li.item .item-title')].map((e) => e.textContent).join('\n') === 'Вторая',
        null,
        { timeout: 3000 },
      )
      .catch(() => {});
    assert.deepEqual(await itemTitles(page), ['Вторая'], 'Ctrl+Z after typing belongs to the text');
    assert.equal(await page.$eval('textarea.input', (t) => t.value), 'Вторая', 'the typing was undone instead');

    // The offer lasts six seconds, then Ctrl+Z outside a field does nothing.
    await page.waitForSelector('.undo-toast', { state: 'detached', timeout: 20_000 });
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Control+z');
    await page.waitForTimeout(300);
    assert.deepEqual(await itemTitles(page), ['Вторая']);
    await context.close();
  });
});

describe('the trash dialog', () => {
  it('lists deleted notes newest first, restores one, empties the rest; old ones go at start', async () => {
    const now = Date.now();
    const live = note('Живая', { updatedAt: now - 5000 });
    const hourAgo = note('Удалена час назад', { updatedAt: now - 2 * DAY, deletedAt: now - 60 * 60_000 });
    const untitled = note('', { updatedAt: now - 60_000, deletedAt: now - 60_000 });
    const ancient = note('Давняя', { updatedAt: now - 40 * DAY, deletedAt: now - 40 * DAY });
    const { context, page } = await s.panel({ notes: [live, hourAgo, untitled, ancient] });

    await waitStore(page, (all) => !all.some((r) => r.id === ancient.id), 'a note deleted 40 days ago is purged');
    await page.click('.sidebar-foot button:has-text("Корзина")');
    await page.waitForSelector('.modal.trash .trash-item');
    assert.equal(await page.textContent('.modal.trash h2'), 'Корзина');
    const rows = await page.$$eval('.trash-item', (els) =>
      els.map((e) => [e.querySelector('.trash-title').textContent, e.querySelector('.trash-when').textContent]),
    );
    assert.deepEqual(rows, [
      ['Без названия', '1 мин назад'],
      ['Удалена час назад', '1 ч назад'],
    ]);

    await page.click('.trash-item:has-text("Удалена час назад") button:has-text("Восстановить")');
    await page.waitForFunction(() => document.querySelectorAll('.trash-item').length === 1);
    assert.deepEqual(await itemTitles(page), ['Живая', 'Удалена час назад'], 'back in its place by updatedAt');
    assert.equal(await selectedTitle(page), 'Удалена час назад');
    let all = await storedNotes(page);
    assert.deepEqual(all.find((r) => r.id === hourAgo.id), { ...hourAgo, deletedAt: null });

    await page.click('button:has-text("Очистить корзину")');
    assert.equal(await page.textContent('.trash-confirm span'), 'Удалить навсегда 1 заметку?');
    assert.equal(await page.$$eval('.trash-item', (e) => e.length), 1, 'nothing removed before the answer');
    await page.click('.trash-confirm button:has-text("Удалить")');
    await page.waitForSelector('.trash-empty');
    all = await storedNotes(page);
    assert.deepEqual(all.map((r) => r.id).sort(), [live.id, hourAgo.id].sort());

    await page.keyboard.press('Escape');
    await page.waitForSelector('.modal.trash', { state: 'detached' });
    await context.close();
  });
});
