// Russian plural forms of a count: "1 заметка", "3 заметки", "5 заметок", "11 заметок", "21 заметка".

/** The three forms of a word: for one (1, 21, 101), a few (2–4, 22–24) and many (0, 5–20, 25). */
export type PluralForms = readonly [one: string, few: string, many: string];

export type PluralCategory = 'one' | 'few' | 'many';

/** Which form a whole count takes; 11–14 take "many" whatever their last digit. */
export function pluralCategory(count: number): PluralCategory {
  const n = Math.abs(Math.trunc(count));
  const last = n % 10;
  const lastTwo = n % 100;
  if (lastTwo >= 11 && lastTwo <= 14) return 'many';
  if (last === 1) return 'one';
  if (last >= 2 && last <= 4) return 'few';
  return 'many';
}

/** The form of `forms` that goes with `count`. */
export function plural(count: number, forms: PluralForms): string {
  const category = pluralCategory(count);
  return forms[category === 'one' ? 0 : category === 'few' ? 1 : 2];
}

/** "заметка" in the nominative, "заметку" where it is the object ("удалить 1 заметку"). */
export const NOTES: PluralForms = ['заметка', 'заметки', 'заметок'];
export const NOTES_OBJECT: PluralForms = ['заметку', 'заметки', 'заметок'];
