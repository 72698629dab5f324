// The panel in a real Chromium, outside the application: real IndexedDB, clipboard and clicks.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { note, storedNotes, suite } from './harness.mjs';

const s = suite();
before(() => s.start(), { timeout: 180_000 });
after(() => s.stop());

/** Counts IndexedDB writes per note id in window.__puts (installed before any page script). */
function countPuts() {
  const put = IDBObjectStore.prototype.put;
  window.__puts = {};
  IDBObjectStore.prototype.put = function (value, key) {
    if (this.name === 'notes' && value && typeof value.id === 'string') {
      window.__puts[value.id] = (window.__puts[value.id] ?? 0) + 1;
    }
    return put.call(this, value, key);
  };
}

/**
 * Types into a field from inside the page, a character every gapMs, through the same input
 * events the keyboard produces; in-page timing keeps a loaded machine from stretching the gaps.
 */
async function typeInPage(page, selector, text, gapMs = 30) {
  await page.evaluate(
    async ([sel, chars, gap]) => {
      const el = document.querySelector(sel);
      for (const c of chars) {
        el.value += c;
        el.dispatchEvent(new Event('input', { bubbles: true }));
        await new Promise((r) => setTimeout(r, gap));
      }
    },
    [selector, [...text], gapMs],
  );
}

/** Waits until the open dialog's entry animation is over (it moves and scales the box). */
const dialogSettled = (page) =>
  page.waitForFunction(() => {
    const m = document.querySelector('.modal');
    return m !== null && m.getAnimations().length === 0;
  });

/** Waits until the dialog's rectangle satisfies the test; answers the last rectangle seen. */
async function dialogRect(page, test = () => true, what = 'dialog rectangle') {
  let r;
  for (let i = 0; i < 60; i++) {
    r = await page.$eval('.modal', (m) => {
      const b = m.getBoundingClientRect();
      return { x: b.left, y: b.top, right: b.right, bottom: b.bottom, w: innerWidth, h: innerHeight };
    });
    if (test(r)) return r;
    await page.waitForTimeout(50);
  }
  assert.fail(`${what}: ${JSON.stringify(r)}`);
}

const itemTitles = (page) => page.$$eval('.list li.item .item-title', (els) => els.map((e) => e.textContent));
const editorValue = (page) => page.$eval('textarea.input', (t) => t.value);

async function waitStored(page, id, test) {
  for (let i = 0; i < 100; i++) {
    const rec = (await storedNotes(page)).find((n) => n.id === id);
    if (rec && test(rec)) return rec;
    await page.waitForTimeout(50);
  }
  throw new Error(`stored note ${id} never matched`);
}

describe('empty and filtered lists', () => {
  it('an empty store shows the placeholder, "Пока пусто" and no tag row', async () => {
    const { context, page } = await s.panel();
    await page.waitForSelector('.placeholder');
    assert.equal(await page.textContent('.placeholder-title'), 'Заметок пока нет');
    assert.equal(
      await page.textContent('.placeholder-hint'),
      'Пишите обычным текстом. - [ ] дело станет чек-листом, а #тег — меткой для поиска. Остальное — в справке «Как размечать заметки» внизу слева.',
    );
    assert.equal(await page.textContent('.list li.empty'), 'Пока пусто');
    assert.equal(await page.$('.tags'), null);
    assert.equal(await page.$('.editor-bar'), null);
    // Outside the application the settings button is missing; help and the trash need no host.
    assert.deepEqual(await page.$$eval('.sidebar-foot button', (b) => b.map((x) => x.textContent)), [
      'Как размечать заметки',
      'Корзина',
    ]);
    assert.equal(await page.getAttribute('.search', 'placeholder'), 'Поиск…  Ctrl+K');
    assert.equal(await page.getAttribute('.toolbar .primary.btn-icon', 'title'), 'Новая заметка — Ctrl+N');
    assert.equal(await page.getAttribute('.toolbar .btn-icon svg', 'aria-hidden'), 'true');
    await context.close();
  });

  it('list rows: "Без названия", the pin mark, snippet and checklist progress', async () => {
    const { context, page } = await s.panel({
      notes: [
        note('', { id: 'a0000000-0000-4000-8000-000000000001', updatedAt: 5000 }),
        note('Готово\n- [x] a\n- [x] b\n- [X] c', { id: 'a0000000-0000-4000-8000-000000000002', updatedAt: 4000 }),
        note('Почти\n- [x] a\n- [ ] b\n- [x] c', { id: 'a0000000-0000-4000-8000-000000000003', updatedAt: 3000 }),
        note('Просто текст\nвторая строка', { id: 'a0000000-0000-4000-8000-000000000004', updatedAt: 2000, pinned: true }),
      ],
    });
    const rows = await page.$$eval('.list li.item', (els) =>
      els.map((li) => ({
        title: li.querySelector('.item-title')?.textContent,
        muted: li.querySelector('.item-title .muted')?.textContent ?? null,
        pin: li.querySelector('.item-title .pin')?.textContent ?? null,
        progress: li.querySelector('.item-meta span[title="Выполнено пунктов"]')?.textContent ?? null,
        progressClass: li.querySelector('.item-meta span[title="Выполнено пунктов"]')?.className ?? null,
        snippet: li.querySelector('.item-snippet') !== null,
      })),
    );
    assert.equal(rows.length, 4);
    // The pinned note comes first, then the newest.
    assert.equal(rows[0].pin, '📌');
    assert.equal(rows[0].title, '📌Просто текст');
    assert.equal(rows[0].progress, null);
    assert.equal(rows[1].muted, 'Без названия');
    assert.equal(rows[1].snippet, false);
    assert.deepEqual([rows[2].progress, rows[2].progressClass], ['3/3', 'progress done']);
    assert.deepEqual([rows[3].progress, rows[3].progressClass], ['2/3', 'progress']);
    // The first note is selected and shown in the editor.
    assert.equal(await page.$$eval('.list li.item.selected', (e) => e.length), 1);
    assert.equal(await editorValue(page), 'Просто текст\nвторая строка');
    await context.close();
  });

  it('a search that matches nothing, and an active tag no note carries any more, show "Ничего не найдено"', async () => {
    const { context, page } = await s.panel({
      notes: [note('Покупки #дом', { updatedAt: 3000 }), note('Отчёт без меток', { updatedAt: 2000 })],
    });
    await page.fill('.search', 'нет-такого-слова');
    assert.equal(await page.textContent('.list li.empty'), 'Ничего не найдено');
    // The selected note stays in the editor although the filter hides it.
    assert.equal(await editorValue(page), 'Покупки #дом');
    await page.fill('.search', '');
    await page.click('.chip:has-text("#дом")');
    assert.deepEqual(await itemTitles(page), ['Покупки #дом']);
    await page.click('.list li.item');
    await page.fill('textarea.input', 'Покупки без метки');
    assert.equal(await page.textContent('.list li.empty'), 'Ничего не найдено');
    // No note carries a tag any more, yet the active chip stays so the filter can be cleared.
    assert.equal(await page.textContent('.chip.active'), '#дом ✕');
    await page.click('.chip.active');
    assert.deepEqual(await itemTitles(page), ['Покупки без метки', 'Отчёт без меток']);
    assert.equal(await page.$('.tags'), null);
    await context.close();
  });

  it('shows at most 12 chips, and only the active one while filtering', async () => {
    const notes = [];
    for (let i = 0; i < 14; i++) notes.push(note(`Заметка ${i} #t${String(i).padStart(2, '0')}`, { updatedAt: 10_000 - i }));
    notes.push(note('Ещё #t00', { updatedAt: 1 }));
    const { context, page } = await s.panel({ notes });
    // Tags are counted once the notes are read, a frame after the list.
    await page.waitForSelector('.tags .chip');
    const chips = await page.$$eval('.tags .chip', (els) => els.map((e) => e.textContent));
    assert.equal(chips.length, 12);
    // Most used first; the count sits in its own span.
    assert.equal(chips[0], '#t00 2');
    assert.equal(await page.textContent('.tags .chip .count'), '2');
    await page.click('.tags .chip:first-child');
    assert.deepEqual(await page.$$eval('.tags .chip', (els) => els.map((e) => [e.className, e.textContent])), [
      ['chip active', '#t00 ✕'],
    ]);
    assert.deepEqual(await itemTitles(page), ['Заметка 0 #t00', 'Ещё #t00']);
    await page.click('.chip.active');
    assert.equal(await page.$$eval('.tags .chip', (els) => els.length), 12);
    assert.equal(await page.$$eval('.list li.item', (els) => els.length), 15);
    await context.close();
  });
});

describe('long lists', () => {
  it('draws only the rows near the view and still reaches every note by scrolling', async () => {
    const notes = [];
    for (let i = 0; i < 1500; i++) {
      notes.push(note(`Заметка ${i}${i % 3 ? '\nс продолжением, которое занимает ещё и вторую строку сниппета' : ''}`, { updatedAt: 10_000_000 - i }));
    }
    const { context, page } = await s.panel({ notes });
    // The panel is ready before its notes are read: wait for the first rows.
    await page.waitForSelector('.list li.item');
    const drawn = await page.$$eval('.list li.item', (l) => l.length);
    assert.ok(drawn > 5 && drawn < 100, `rows in the DOM: ${drawn}`);
    assert.equal((await itemTitles(page))[0], 'Заметка 0');
    // Scroll to the very end: the last note is drawn, with the row structure of every item.
    for (let i = 0; i < 10; i++) {
      await page.$eval('.list', (l) => (l.scrollTop = l.scrollHeight));
      await page.waitForTimeout(100);
    }
    const titles = await itemTitles(page);
    assert.equal(titles[titles.length - 1], 'Заметка 1499');
    await page.click('.list li.item:has-text("Заметка 1499")');
    assert.equal((await editorValue(page)).split('\n')[0], 'Заметка 1499');
    assert.equal(await page.$eval('.list li.item.selected .item-meta span', (e) => e.textContent.length > 0), true);
    // A search narrows the long list to its matches.
    await page.fill('.search', 'Заметка 1234');
    assert.deepEqual(await itemTitles(page), ['Заметка 1234']);
    await context.close();
  });
});

describe('changing notes', () => {
  it('several changes within 400 ms are written once, with the latest text', async () => {
    const n = note('Старт', { updatedAt: 1000 });
    const { context, page } = await s.panel({ notes: [n], init: countPuts });
    await typeInPage(page, 'textarea.input', ' раз два');
    const rec = await waitStored(page, n.id, (r) => r.body === 'Старт раз два');
    await page.waitForTimeout(500);
    assert.equal(await page.evaluate((id) => window.__puts[id], n.id), 1);
    assert.equal(rec.title, 'Старт раз два');
    assert.ok(rec.updatedAt > 1000);
    await context.close();
  });

  it('a new note stands above pinned notes until its next change re-sorts it', async () => {
    const { context, page } = await s.panel({
      init: countPuts,
      notes: [note('Закреплённая', { pinned: true, updatedAt: 1000 }), note('Обычная', { updatedAt: 2000 })],
    });
    await page.click('.toolbar .primary');
    await page.waitForFunction(() => document.querySelectorAll('.list li.item').length === 3);
    assert.deepEqual(await itemTitles(page), ['Без названия', '📌Закреплённая', 'Обычная']);
    // Written at once, focused and empty.
    await page.waitForFunction(() => Object.keys(window.__puts).length === 1);
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'input');
    assert.equal(await editorValue(page), '');
    await page.keyboard.type('Новая');
    await page.waitForFunction(() => document.querySelector('.list li.item.selected .item-title')?.textContent === 'Новая');
    assert.deepEqual(await itemTitles(page), ['📌Закреплённая', 'Новая', 'Обычная']);
    await context.close();
  });

  it("a key in the open note's title is drawn before its row, which follows in the next frame", async () => {
    const { context, page } = await s.panel({ notes: [note('Заголовок\nтекст', { updatedAt: 2000 }), note('Другая', { updatedAt: 1000 })] });
    const seen = await page.evaluate(async () => {
      const ta = document.querySelector('textarea.input');
      const title = () => document.querySelector('.list li.item.selected .item-title').textContent;
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      ta.focus();
      ta.setSelectionRange(0, 0);
      document.execCommand('insertText', false, 'Мой ');
      // This callback was asked for before the key's render, so it runs first in the frame
      // that paints the key: the row must not be part of that frame.
      const inKeyFrame = await frame().then(() => ({ editor: ta.value.split('\n')[0], row: title() }));
      let after = title();
      for (let i = 0; i < 5 && after !== 'Мой Заголовок'; i++) {
        await frame();
        after = title();
      }
      return { inKeyFrame, after, other: document.querySelectorAll('.list li.item .item-title')[1].textContent };
    });
    assert.deepEqual(seen, { inKeyFrame: { editor: 'Мой Заголовок', row: 'Заголовок' }, after: 'Мой Заголовок', other: 'Другая' });
    await context.close();
  });

  it('a key not yet rendered stays in the editor through another render, and a pin keeps it', async () => {
    const { context, page } = await s.panel({ notes: [note('Первая\nтекст', { updatedAt: 2000 }), note('Вторая', { updatedAt: 1000 })] });
    const seen = await page.evaluate(async () => {
      const ta = document.querySelector('textarea.input');
      const search = document.querySelector('input.search');
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      ta.focus();
      ta.setSelectionRange(ta.value.length, ta.value.length);
      document.execCommand('insertText', false, '!');
      // A render for something else comes before the key's own (a search typed meanwhile):
      // the editor must keep the key.
      search.value = 'Перв';
      search.dispatchEvent(new Event('input', { bubbles: true }));
      const afterOther = await frame().then(() => ta.value);
      ta.focus();
      document.execCommand('insertText', false, '?');
      // The pin is clicked before the second key is rendered: the pinned record keeps it.
      [...document.querySelectorAll('.editor-bar button')].find((b) => b.textContent === 'Закрепить').click();
      await frame();
      await frame();
      return { afterOther, editor: ta.value, row: document.querySelector('.list li.item.selected .item-snippet')?.textContent };
    });
    assert.deepEqual(seen, { afterOther: 'Первая\nтекст!', editor: 'Первая\nтекст!?', row: 'текст!?' });
    const rec = await (async () => {
      for (let i = 0; i < 40; i++) {
        const r = (await storedNotes(page)).find((n) => n.body.startsWith('Первая'));
        if (r && r.pinned) return r;
        await page.waitForTimeout(50);
      }
      return null;
    })();
    assert.ok(rec, 'the pinned record is stored');
    assert.equal(rec.body, 'Первая\nтекст!?');
    await context.close();
  });

  it('pinning re-sorts at once and the button reads the other way', async () => {
    const { context, page } = await s.panel({ notes: [note('Первая', { updatedAt: 2000 }), note('Вторая', { updatedAt: 1000 })] });
    await page.click('.list li.item:nth-child(2)');
    assert.equal(await editorValue(page), 'Вторая');
    await page.click('.editor-bar button:has-text("Закрепить")');
    assert.deepEqual(await itemTitles(page), ['📌Вторая', 'Первая']);
    assert.equal(await page.textContent('.editor-bar button:first-child'), 'Открепить');
    await context.close();
  });

  it('deleting the only note soft-deletes it and shows the placeholder', async () => {
    const n = note('Единственная', { updatedAt: 1000 });
    const { context, page } = await s.panel({ notes: [n] });
    await page.click('.editor-bar .danger');
    await page.waitForSelector('.placeholder');
    assert.equal(await page.textContent('.list li.empty'), 'Пока пусто');
    const rec = (await storedNotes(page)).find((r) => r.id === n.id);
    assert.ok(rec.deletedAt > 0);
    assert.equal(rec.updatedAt, rec.deletedAt);
    await context.close();
  });

  it('deleting a note while its change is pending does not bring it back', async () => {
    const a = note('Удаляемая', { updatedAt: 2000 });
    const b = note('Остаётся', { updatedAt: 1000 });
    const { context, page } = await s.panel({ notes: [a, b] });
    await page.click('textarea.input');
    await page.keyboard.type('!');
    await page.click('.editor-bar .danger');
    await page.waitForFunction(() => document.querySelectorAll('.list li.item').length === 1);
    assert.equal(await editorValue(page), 'Остаётся');
    await page.waitForTimeout(700);
    const rec = (await storedNotes(page)).find((r) => r.id === a.id);
    assert.ok(rec.deletedAt > 0, 'still deleted after the save delay');
    await context.close();
  });

  it('a change to another note writes the pending one at once', async () => {
    const a = note('Альфа', { updatedAt: 2000 });
    const b = note('Бета', { updatedAt: 1000 });
    const { context, page } = await s.panel({ notes: [a, b], init: countPuts });
    await page.click('textarea.input');
    await page.keyboard.type('1');
    await page.click('.list li.item:has-text("Бета")');
    await page.keyboard.type('2');
    await waitStored(page, a.id, (r) => r.body === 'Альфа1');
    await waitStored(page, b.id, (r) => r.body === 'Бета2');
    assert.deepEqual(await page.evaluate(() => window.__puts), { [a.id]: 1, [b.id]: 1 });
    await context.close();
  });

  it('notes persist in IndexedDB across a reload', async () => {
    const { context, page } = await s.panel();
    await page.click('.placeholder .primary');
    await page.keyboard.type('# Сохранится\nтекст #память');
    await page.waitForTimeout(600);
    await page.reload();
    await page.waitForSelector('.list li.item');
    assert.deepEqual(await itemTitles(page), ['Сохранится']);
    assert.equal(await editorValue(page), '# Сохранится\nтекст #память');
    assert.equal(await page.textContent('.tags .chip'), '#память 1');
    await context.close();
  });

  it('a pending change is written at once when the document is told it goes away', async () => {
    const n = note('До ухода', { updatedAt: 1000 });
    const { context, page } = await s.panel({ notes: [n], init: countPuts });
    // A change, then at once what the host calls before a window closes or the application exits.
    const putsAfterFlush = await page.evaluate(async (id) => {
      const ta = document.querySelector('textarea.input');
      ta.value += '!';
      ta.dispatchEvent(new Event('input', { bubbles: true }));
      const before = window.__puts[id] ?? 0;
      await window.__listorikShell.flush();
      return [before, window.__puts[id] ?? 0];
    }, n.id);
    assert.deepEqual(putsAfterFlush, [0, 1]);
    assert.equal((await storedNotes(page)).find((r) => r.id === n.id).body, 'До ухода!');
    await page.waitForTimeout(600);
    assert.equal(await page.evaluate((id) => window.__puts[id], n.id), 1, 'the timer writes nothing more');
    await context.close();
  });
});

describe('preview', () => {
  it('a click on a rendered checkbox ticks the note', async () => {
    const n = note('Дела\n- [ ] купить хлеб\n- [ ] позвонить', { updatedAt: 1000 });
    const { context, page } = await s.panel({ notes: [n] });
    await page.click('.editor-bar button[title="Ctrl+E"]');
    assert.equal(await page.textContent('.editor-bar button[title="Ctrl+E"]'), 'Редактировать');
    await page.click('.preview input[data-cb="1"]');
    await page.waitForFunction(() => document.querySelector('.preview input[data-cb="1"]')?.checked === true);
    await page.waitForFunction(() => document.querySelector('.list li.item .progress')?.textContent === '1/2');
    const rec = await waitStored(page, n.id, (r) => r.body.includes('- [x] позвонить'));
    assert.equal(rec.body, 'Дела\n- [ ] купить хлеб\n- [x] позвонить');
    await context.close();
  });

  it('a click on a field copies its text and shows "Скопировано" for a while', async () => {
    const { context, page } = await s.panel({ notes: [note('Пароль: `s3cr3t-42` и [сайт](https://пример.рф/путь)')] });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: s.base.replace(/\/$/, '') });
    await page.keyboard.press('Control+e');
    await page.click('.preview code');
    await page.waitForSelector('.toast');
    assert.equal(await page.textContent('.toast'), 'Скопировано');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 's3cr3t-42');
    await page.click('.preview a');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'https://%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84/%D0%BF%D1%83%D1%82%D1%8C');
    assert.equal(new URL(page.url()).pathname, '/');
    await page.waitForSelector('.toast', { state: 'detached', timeout: 3000 });
    await context.close();
  });
});

describe('keyboard', () => {
  it('Ctrl+N creates, Ctrl+K selects the search, Ctrl+E toggles the preview', async () => {
    const { context, page } = await s.panel({ notes: [note('Одна', { updatedAt: 1000 })] });
    await page.keyboard.press('Control+e');
    await page.waitForSelector('.preview');
    await page.keyboard.press('Control+n');
    await page.waitForFunction(() => document.querySelectorAll('.list li.item').length === 2);
    // Creating switches the preview off and puts the caret into the empty editor.
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'input');
    await page.keyboard.press('Meta+e');
    await page.waitForSelector('.preview');
    await page.keyboard.press('Control+e');
    await page.waitForSelector('textarea.input');
    await page.fill('.search', 'поиск');
    await page.click('textarea.input');
    await page.keyboard.press('Control+k');
    assert.deepEqual(
      await page.evaluate(() => {
        const s = document.querySelector('.search');
        return [document.activeElement === s, s.selectionStart, s.selectionEnd];
      }),
      [true, 0, 5],
    );
    await context.close();
  });

  it('Escape in the search field clears it and leaves the field', async () => {
    const { context, page } = await s.panel({ notes: [note('Яблоко', { updatedAt: 2 }), note('Груша', { updatedAt: 1 })] });
    await page.fill('.search', 'ябл');
    assert.deepEqual(await itemTitles(page), ['Яблоко']);
    await page.keyboard.press('Escape');
    assert.equal(await page.inputValue('.search'), '');
    assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('.search')), false);
    assert.deepEqual(await itemTitles(page), ['Яблоко', 'Груша']);
    await context.close();
  });

  it('a search typed before the notes arrive keeps the caret when they come', async () => {
    // Every finished store transaction waits until the test lets the notes through.
    const holdStore = () => {
      if (location.pathname.endsWith('blank-seed')) return;
      const complete = Object.getOwnPropertyDescriptor(IDBTransaction.prototype, 'oncomplete');
      const open = new Promise((release) => (window.__releaseStore = release));
      Object.defineProperty(IDBTransaction.prototype, 'oncomplete', {
        configurable: true,
        get() {
          return complete.get.call(this);
        },
        set(fn) {
          complete.set.call(this, fn && ((ev) => open.then(() => fn.call(this, ev))));
        },
      });
    };
    const { context, page } = await s.panel({
      notes: [note('Яблоко', { updatedAt: 2 }), note('Груша', { updatedAt: 1 })],
      init: holdStore,
      waitRows: false,
    });
    await page.click('.search');
    await page.keyboard.type('гру');
    assert.deepEqual(await itemTitles(page), []);
    await page.evaluate(() => window.__releaseStore());
    await page.waitForSelector('.list li.item');
    assert.deepEqual(await itemTitles(page), ['Груша']);
    await page.keyboard.type('ш');
    assert.deepEqual(
      await page.evaluate(() => [document.activeElement?.className, document.querySelector('.search').value]),
      ['search', 'груш'],
    );
    await context.close();
  });

  it('the caret goes to the end of the text of the note picked at start, and of another note when selected', async () => {
    const { context, page } = await s.panel({ notes: [note('Первая', { updatedAt: 2 }), note('Вторая\nстрока', { updatedAt: 1 })] });
    // Also the note picked when the list arrives, where nothing else held the caret.
    assert.deepEqual(
      await page.evaluate(() => {
        const t = document.querySelector('textarea.input');
        return [document.activeElement === t, t.selectionStart, t.value];
      }),
      [true, 6, 'Первая'],
    );
    await page.click('.list li.item:nth-child(2)');
    assert.deepEqual(
      await page.evaluate(() => {
        const t = document.querySelector('textarea.input');
        return [document.activeElement === t, t.selectionStart, t.selectionEnd, t.value.length];
      }),
      [true, 13, 13, 13],
    );
    await context.close();
  });
});

describe('help dialog', () => {
  const HELP_TERMS = [
    '# Заголовок',
    '`значение`',
    '```',
    '- [ ] дело',
    '- пункт',
    '#тег',
    '**жирный** *курсив* ~~зачёркнутый~~',
    '[название](адрес)',
    '> цитата',
  ];

  it('opens centred with the guide, and closes by ✕, outside click and Escape', async () => {
    const { context, page } = await s.panel();
    await page.click('.sidebar-foot .ghost');
    await page.waitForSelector('.modal-back .modal.glass.help');
    await dialogSettled(page);
    assert.equal(await page.textContent('.modal-head h2'), 'Как размечать заметки');
    assert.equal(await page.getAttribute('.modal-close', 'title'), 'Закрыть');
    assert.deepEqual(await page.$$eval('.help-list dt', (d) => d.map((x) => x.textContent)), HELP_TERMS);
    assert.equal(await page.$$eval('.help-list dt code', (c) => c.length), 11);
    assert.equal(
      await page.textContent('.help-lead'),
      'Заметка — обычный текст. Несколько знаков превращают его в списки, заголовки и поля, которые копируются щелчком.',
    );
    assert.equal(
      await page.textContent('.help-list dd:nth-of-type(4)'),
      'Пункт со снятой галочкой, - [x] — с поставленной. В просмотре галочки переключаются щелчком, счёт видно в списке заметок.',
    );
    assert.equal(
      await page.textContent('.help-foot'),
      'Набирать знаки вручную не обязательно: в виджете есть панель кнопок внизу. Кнопки смотрят на выделение — например, «для копирования» сделает полем выделенный кусок строки и блоком несколько строк. А любое выделение мышью в просмотре копируется само.',
    );
    const box = await page.$eval('.modal', (m) => {
      const r = m.getBoundingClientRect();
      return { cx: r.left + r.width / 2, cy: r.top + r.height / 2, w: innerWidth, h: innerHeight };
    });
    assert.ok(Math.abs(box.cx - box.w / 2) < 2 && Math.abs(box.cy - box.h / 2) < 6, 'centred');

    await page.click('.modal-close');
    assert.equal(await page.$('.modal-back'), null);
    await page.click('.sidebar-foot .ghost');
    await page.mouse.click(5, 5);
    assert.equal(await page.$('.modal-back'), null);
    await page.click('.sidebar-foot .ghost');
    await page.click('.help-lead');
    assert.notEqual(await page.$('.modal-back'), null, 'a click inside the box keeps it open');
    await page.keyboard.press('Escape');
    assert.equal(await page.$('.modal-back'), null);
    await context.close();
  });

  it('one Escape closes the dialog and leaves the search alone; the next clears the search', async () => {
    const { context, page } = await s.panel();
    await page.fill('.search', 'что-то');
    await page.click('.sidebar-foot .ghost');
    await page.keyboard.press('Control+k');
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'search');
    await page.keyboard.press('Escape');
    assert.equal(await page.$('.modal-back'), null);
    assert.equal(await page.inputValue('.search'), 'что-то');
    await page.keyboard.press('Escape');
    assert.equal(await page.inputValue('.search'), '');
    await context.close();
  });

  it('drags by the header, stops at the window edges, and reopens centred', async () => {
    const { context, page } = await s.panel();
    await page.click('.sidebar-foot .ghost');
    await page.waitForSelector('.modal.help');
    await dialogSettled(page);
    const start = await dialogRect(page);
    const head = await page.$eval('.modal-head h2', (h) => {
      const r = h.getBoundingClientRect();
      return { x: r.left + 10, y: r.top + r.height / 2 };
    });
    await page.mouse.move(head.x, head.y);
    await page.mouse.down();
    await page.mouse.move(head.x + 40, head.y + 30, { steps: 4 });
    await dialogRect(page, (r) => Math.abs(r.x - (start.x + 40)) < 1 && Math.abs(r.y - (start.y + 30)) < 1, 'follows the pointer');
    await page.mouse.move(head.x + 5000, head.y + 5000, { steps: 4 });
    await dialogRect(page, (r) => Math.abs(r.right - r.w) < 1 && Math.abs(r.bottom - r.h) < 1, 'stuck to the bottom-right edge');
    await page.mouse.move(-500, -500, { steps: 4 });
    await dialogRect(page, (r) => r.x === 0 && r.y === 0, 'stuck to the top-left corner');
    await page.mouse.up();
    // Released over the dimming layer: still open.
    assert.notEqual(await page.$('.modal-back'), null);
    await page.mouse.move(300, 300);
    await page.waitForTimeout(100);
    const r = await dialogRect(page);
    assert.deepEqual([r.x, r.y], [0, 0], 'the drag ended with the release');
    await page.keyboard.press('Escape');
    await page.click('.sidebar-foot .ghost');
    assert.equal(await page.$eval('.modal', (m) => m.style.left), '');
    await context.close();
  });

  it('in a narrow window the box stops where its right and bottom edges meet the window', async () => {
    const { context, page } = await s.panel({ viewport: { width: 420, height: 300 } });
    await page.click('.sidebar-foot .ghost');
    await dialogSettled(page);
    const head = await page.$eval('.modal-head h2', (h) => {
      const b = h.getBoundingClientRect();
      return { x: b.left + 10, y: b.top + b.height / 2 };
    });
    await page.mouse.move(head.x, head.y);
    await page.mouse.down();
    await page.mouse.move(head.x + 300, head.y + 300, { steps: 3 });
    const moved = await dialogRect(page, (b) => b.x > 0, 'moved right');
    const r = [moved.x, moved.bottom, ...(await page.$eval('.modal', (m) => [m.offsetWidth, m.offsetHeight]))];
    await page.mouse.up();
    // The box is min(520, 420 − 48) = 372 px wide and at most 300 − 64 px high.
    assert.equal(r[2], 372);
    assert.ok(r[3] <= 236);
    assert.equal(r[0], 48);
    assert.ok(Math.abs(r[1] - 300) < 1);
    await context.close();
  });
});
