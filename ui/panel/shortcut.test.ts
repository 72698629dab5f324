import { describe, expect, it } from 'vitest';
import { comboFromEvent } from './shortcut';

const press = (code: string, mods: string) => ({
  code,
  ctrlKey: mods.includes('c'),
  altKey: mods.includes('a'),
  shiftKey: mods.includes('s'),
  metaKey: mods.includes('m'),
});

describe('recording a combination', () => {
  it.each([
    ['KeyN', 'ca', 'Ctrl+Alt+N'],
    ['KeyN', 'ac', 'Ctrl+Alt+N'],
    ['Digit7', 'm', 'Super+7'],
    ['F12', 'sm', 'Shift+Super+F12'],
    ['F24', 'a', 'Alt+F24'],
    ['Space', 'c', 'Ctrl+Space'],
    ['PrintScreen', 'a', 'Alt+Print'],
    ['PageDown', 'cas', 'Ctrl+Alt+Shift+PageDown'],
    // Not a combination (yet): a modifier alone, no Ctrl/Alt/Super, a key the grabber does not name.
    ['ControlLeft', 'c', null],
    ['AltRight', 'ca', null],
    ['KeyN', '', null],
    ['KeyN', 's', null],
    ['F5', '', null],
    ['Semicolon', 'ca', null],
    ['Numpad1', 'ca', null],
    ['F25', 'c', null],
    ['Escape', 'c', null],
  ])('%s with %s → %s', (code, mods, want) => {
    expect(comboFromEvent(press(code, mods))).toBe(want);
  });
});
