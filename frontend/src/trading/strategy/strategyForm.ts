import type { StrategyParameters } from '../../config/tradingConfiguration';
import type { NamedNumberField } from './namedForms';

export const EMPTY_STRATEGY_FORM: StrategyParameters = { entry_threshold: 0.6, custom_params: {} };

export function customOf(form: StrategyParameters): Record<string, unknown> {
  const custom = form.custom_params;
  return typeof custom === 'object' && custom !== null && !Array.isArray(custom) ? custom : {};
}

// A stored parameter that is missing or 0 shows the field's default.
export function shownValue(form: StrategyParameters, field: NamedNumberField): number {
  if (field.key === 'entry_threshold') return typeof form.entry_threshold === 'number' ? form.entry_threshold : field.fallback;
  const stored = customOf(form)[field.key];
  return typeof stored === 'number' && stored !== 0 ? stored : field.fallback;
}

// Typed text that is no number, or 0, stores the default.
export const parseNamed = (field: NamedNumberField) => (text: string) => {
  const value = Number.parseFloat(text);
  return Number.isNaN(value) || value === 0 ? field.fallback : value;
};

export function withParameter(form: StrategyParameters, key: string, value: unknown): StrategyParameters {
  if (key === 'entry_threshold') return { ...form, entry_threshold: value as number };
  return { ...form, custom_params: { ...customOf(form), [key]: value } };
}

export function capitalized(name: string): string {
  return name.charAt(0).toUpperCase() + name.slice(1);
}
