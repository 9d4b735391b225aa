import type { FocusEvent, MouseEvent } from 'react';
import { NumberInput } from './FormParts';
import { decimalOr, totalSellPercentage, withStep, withoutStep, type FormStep } from './configForm';

// A zero is there to be typed over.
function selectZero(event: FocusEvent<HTMLInputElement> | MouseEvent<HTMLInputElement>): void {
  if (event.currentTarget.value === '0') event.currentTarget.select();
}

const STEP_FIELDS: { field: keyof FormStep; text(value: number): string; name: string; max: number }[] = [
  { field: 'profit_pct', text: (p) => `At +${p}% profit`, name: 'profit', max: 1000 },
  { field: 'sell_percentage', text: (s) => `Sell ${s}% of position`, name: 'sell', max: 100 },
];

export function TakeProfitStepsEditor({ steps, onSteps }: { steps: FormStep[]; onSteps(steps: FormStep[]): void }) {
  const total = totalSellPercentage(steps);
  const change = (index: number, field: keyof FormStep, value: number) =>
    onSteps(steps.map((step, i) => (i === index ? { ...step, [field]: value } : step)));
  return (
    <div className="take-profit-steps">
      <div className="config-label">Take Profit Steps</div>
      {steps.map((step, index) => (
        <div className="take-profit-step" key={index}>
          {STEP_FIELDS.map(({ field, text, name, max }) => (
            <label className="take-profit-step-field" key={field}>
              <span>{text(step[field])}</span>
              <NumberInput
                label={`Step ${index + 1} ${name}`}
                value={step[field]}
                parse={decimalOr(0)}
                onValue={(value) => change(index, field, value)}
                step={1}
                min={1}
                max={max}
                onFocus={selectZero}
                onClick={selectZero}
              />
            </label>
          ))}
          {steps.length > 1 && (
            <button type="button" className="take-profit-remove" aria-label={`Remove step ${index + 1}`} onClick={() => onSteps(withoutStep(steps, index))}>
              x
            </button>
          )}
        </div>
      ))}
      <button type="button" className="modern-btn modern-btn-outline" disabled={total >= 100} onClick={() => onSteps(withStep(steps))}>
        + Add Step
      </button>
      <div className="take-profit-total">
        {`Total sell percentage: ${total}%`}
        {total > 100 && <span className="status-negative"> - Exceeds 100%!</span>}
        {total < 100 && <span className="status-warning">{` - ${100 - total}% will remain`}</span>}
      </div>
    </div>
  );
}
