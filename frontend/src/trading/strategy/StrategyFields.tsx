import type { StrategyParameters } from '../../config/tradingConfiguration';
import { DraftInput } from '../../shared/DraftInput';
import { ToggleSwitch } from '../../shared/ToggleSwitch';
import { Field, NumberField } from '../config/FormParts';
import { controlOf, hintOf, labelOf, listedParameters, numberStep, parseList, parseParameter } from './generatedParameters';
import type { SectionSpec } from './namedForms';
import { customOf, parseNamed, shownValue, withParameter } from './strategyForm';

export interface StrategyFieldsProps {
  form: StrategyParameters;
  onForm(change: (form: StrategyParameters) => StrategyParameters): void;
}

function ParameterSwitch({ form, onForm, paramKey }: StrategyFieldsProps & { paramKey: string }) {
  const label = labelOf(paramKey);
  return (
    <div className="config-field config-switch-field">
      <div className="config-switch-row">
        <span className="config-label">{label}</span>
        <ToggleSwitch
          id={`toggle-${paramKey}`}
          label={label}
          checked={customOf(form)[paramKey] === true}
          onChange={(checked) => onForm((current) => withParameter(current, paramKey, checked))}
        />
      </div>
      <div className="config-hint">{hintOf(paramKey)}</div>
    </div>
  );
}

export function StrategySections({ sections, form, onForm }: StrategyFieldsProps & { sections: SectionSpec[] }) {
  return (
    <>
      {sections.map((section) => (
        <div className="strategy-section" key={section.title || 'entry'}>
          {section.title && (
            <h5 className="strategy-section-title">
              <span>{section.icon}</span> {section.title}
            </h5>
          )}
          {section.subtitle && <p className="config-hint">{section.subtitle}</p>}
          {section.fields.map((field) =>
            field.kind === 'switches' ? (
              field.keys.map((key) => <ParameterSwitch key={key} paramKey={key} form={form} onForm={onForm} />)
            ) : (
              <NumberField
                key={field.key}
                label={field.label}
                value={shownValue(form, field)}
                parse={parseNamed(field)}
                onValue={(value) => onForm((current) => withParameter(current, field.key, value))}
                step={field.step}
                min={field.min}
                max={field.max}
                hint={typeof field.hint === 'function' ? field.hint(shownValue(form, field)) : field.hint}
              />
            ),
          )}
        </div>
      ))}
    </>
  );
}

// Every parameter of a strategy without a form of its own, by the kind of its value.
export function GeneratedParameterList({ form, onForm }: StrategyFieldsProps) {
  const set = (key: string) => (value: unknown) => onForm((current) => withParameter(current, key, value));
  return (
    <div className="strategy-generated">
      {listedParameters(customOf(form)).map(([key, value]) => {
        const kind = controlOf(key, value);
        if (kind === 'switch') return <ParameterSwitch key={key} paramKey={key} form={form} onForm={onForm} />;
        if (kind === 'list') {
          return (
            <Field key={key} label={labelOf(key)} hint={hintOf(key)}>
              <DraftInput<string[]>
                type="text"
                className="modern-input"
                aria-label={labelOf(key)}
                placeholder="Comma-separated values"
                value={value as string[]}
                format={(items) => items.join(', ')}
                parse={parseList}
                onValue={set(key)}
              />
            </Field>
          );
        }
        return (
          <NumberField
            key={key}
            label={labelOf(key)}
            value={typeof value === 'number' ? value : 0}
            parse={(text) => parseParameter(key, text)}
            onValue={set(key)}
            step={numberStep(key)}
            min={0}
            hint={hintOf(key)}
          />
        );
      })}
    </div>
  );
}
