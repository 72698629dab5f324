// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { lazyComponent } from './lazy';

function Label({ text }: { text: string }) {
  return <b>{text}</b>;
}

async function settle() {
  for (let i = 0; i < 5; i++) await act(() => Promise.resolve());
}

describe('a part loaded when first drawn', () => {
  it('draws nothing until its module is there, then draws with its props; later mounts draw at once', async () => {
    let finish!: (c: typeof Label) => void;
    const load = vi.fn(() => new Promise<typeof Label>((r) => (finish = r)));
    const Lazy = lazyComponent(load);
    const root = document.createElement('div');
    await act(() => render(<Lazy text="один" />, root));
    await settle();
    expect(root.innerHTML).toBe('');
    finish(Label);
    await settle();
    expect(root.innerHTML).toBe('<b>один</b>');

    const other = document.createElement('div');
    await act(() => render(<Lazy text="два" />, other));
    expect(other.innerHTML).toBe('<b>два</b>');
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('a failed load is tried again the next time it is drawn', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const load = vi.fn<() => Promise<typeof Label>>().mockRejectedValueOnce(new Error('нет сети')).mockResolvedValue(Label);
    const Lazy = lazyComponent(load);
    const root = document.createElement('div');
    await act(() => render(<Lazy text="раз" />, root));
    await settle();
    expect(root.innerHTML).toBe('');
    expect(warn).toHaveBeenCalled();
    await act(() => render(null, root));
    await act(() => render(<Lazy text="раз" />, root));
    await settle();
    expect(root.innerHTML).toBe('<b>раз</b>');
    expect(load).toHaveBeenCalledTimes(2);
    warn.mockRestore();
  });
});
