export type FillValues = Record<string, string | number | boolean | null | undefined>;

// Placeholders without a value stay as written, so a missing value shows instead of vanishing.
export function fillText(text: string, values: FillValues): string {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, word: string) =>
    Object.prototype.hasOwnProperty.call(values, word) ? String(values[word]) : whole,
  );
}
