// Token view records as the back end sends them; views read fields by name.
export type TokenFields = Record<string, unknown>;

export function numberField(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

// The first of the fields that holds a number other than 0.
export function firstNumber(record: TokenFields | null | undefined, ...keys: string[]): number | undefined {
  if (!record) return undefined;
  for (const key of keys) {
    const n = numberField(record[key]);
    if (n !== undefined && n !== 0) return n;
  }
  return undefined;
}

export function textField(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}
