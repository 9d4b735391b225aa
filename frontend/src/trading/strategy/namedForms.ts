// The strategies with forms of their own: sections of labelled fields with bounds, defaults and hints.

export interface NamedNumberField {
  kind: 'number';
  label: string;
  key: string;
  step: number;
  min: number;
  max: number;
  fallback: number;
  hint: string | ((value: number) => string);
}

export interface SwitchesSpec {
  kind: 'switches';
  keys: string[];
}

export type FieldSpec = NamedNumberField | SwitchesSpec;

export interface SectionSpec {
  icon: string;
  title: string;
  subtitle?: string;
  fields: FieldSpec[];
}

const number = (label: string, key: string, step: number, min: number, max: number, fallback: number, hint: NamedNumberField['hint']): NamedNumberField => ({
  kind: 'number',
  label,
  key,
  step,
  min,
  max,
  fallback,
  hint,
});

const IGNORE_SWITCHES: SectionSpec = {
  icon: '⚙️',
  title: 'Global Settings',
  subtitle: 'Override global stop-loss, take-profit, and trailing-stop rules',
  fields: [{ kind: 'switches', keys: ['ignore_stop_loss', 'ignore_take_profit', 'ignore_trailing_stop'] }],
};

export const NAMED_FORMS: Record<string, SectionSpec[]> = {
  conservative: [
    {
      icon: '💰',
      title: 'Buy Settings',
      subtitle: 'Ultra-simple entry: Buy when conditions are met',
      fields: [
        number('Entry Score Threshold (0-100)', 'entry_threshold', 1, 0, 100, 0, '🎯 Buy when token score reaches this value (default: 65)'),
        number('Minimum Market Cap (SOL)', 'min_market_cap', 1000, 0, 100000, 10000, '💎 Minimum market cap required (default: 10000 SOL)'),
      ],
    },
    {
      icon: '📤',
      title: 'Sell Settings',
      subtitle: 'Score-based exit: Sell when score drops from peak',
      fields: [
        number('Score Retrace % (Score Drop from Peak)', 'score_reduction_pct', 1, 5, 50, 20, '📉 Sell when score drops this % from peak (ex: peak 90, 20% → exits at 72). Default: 20%'),
      ],
    },
  ],
  momentum: [
    {
      icon: '⚡',
      title: 'Momentum Entry',
      fields: [
        number('Entry Score Threshold (0-100)', 'entry_threshold', 1, 0, 100, 45, 'Minimum comprehensive score for entry (default: 45)'),
        number('Momentum Threshold', 'momentum_threshold', 1, 0, 100, 50, 'Minimum momentum score required (default: 50)'),
      ],
    },
    {
      icon: '📤',
      title: 'Momentum Exit',
      fields: [
        number('Exit Momentum Threshold', 'exit_momentum_threshold', 0.5, 0, 10, 5, 'Exit when momentum drops below this value (0-10 scale, default: 5)'),
      ],
    },
  ],
  scalping: [
    {
      icon: '⚡',
      title: 'Scalping Entry',
      fields: [
        number('Entry Score Threshold (0-100)', 'entry_threshold', 1, 0, 100, 35, 'Lower threshold for faster entry (default: 35)'),
        number('Scalp Score Threshold', 'scalp_score_threshold', 1, 0, 100, 45, 'Score threshold for scalping entry (default: 45)'),
      ],
    },
    {
      icon: '📤',
      title: 'Scalping Exit',
      fields: [
        number('Quick Profit Target %', 'quick_profit_target', 1, 1, 20, 8, 'Exit when profit reaches this % (default: 8%)'),
        number('Max Hold Minutes', 'max_hold_minutes', 1, 1, 30, 10, 'Exit after this many minutes (default: 10)'),
        number('Rapid Loss Threshold %', 'rapid_exit_loss_threshold', 1, 1, 10, 5, 'Exit when loss exceeds this % (default: 5%)'),
      ],
    },
  ],
  score: [
    IGNORE_SWITCHES,
    {
      icon: '💰',
      title: 'Buy Settings',
      subtitle: 'Entry conditions: Score crosses above threshold AND market cap above minimum',
      fields: [
        number('Score Entry Threshold (1-100)', 'score_entry_threshold', 1, 1, 100, 60, '🎯 Buy when comprehensive_score crosses above this value (default: 60)'),
        number('Minimum Market Cap (USD)', 'mcap_min_usd', 1000, 0, 10000000, 10000, '💎 Minimum market cap in USD required for entry (default: $10,000)'),
      ],
    },
    {
      icon: '📤',
      title: 'Exit Settings',
      subtitle: 'Exit when score retraces from peak. Example: bought at 60, max 80, exit at 72 (80 - 10%)',
      fields: [
        number(
          'Exit Retrace % (from peak)',
          'exit_retrace_pct',
          1,
          1,
          50,
          10,
          (value) => `📉 Exit when score drops this % from maximum reached. Re-buy when score drops another ${value}% and crosses back up (default: 10%)`,
        ),
      ],
    },
  ],
};

// Every other strategy starts with its entry threshold.
export const ENTRY_THRESHOLD = number('Entry Threshold (Score 0-100)', 'entry_threshold', 1, 0, 100, 0, 'Minimum score (0-100) required for entry');

// The MACD and Bollinger strategies show their filter switches and market cap instead of a generated list.
export const FILTER_STRATEGIES = new Set(['macd_score', 'bollinger']);

export const FILTER_SECTIONS: SectionSpec[] = [
  IGNORE_SWITCHES,
  {
    icon: '💰',
    title: 'Buy Settings',
    subtitle: 'Entry conditions for Bollinger strategy',
    fields: [number('Minimum Market Cap (USD)', 'min_market_cap', 1000, 0, 10000000, 8000, '💎 Minimum market cap in USD required for entry (default: $8,000)')],
  },
];
