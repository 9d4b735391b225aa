// The trading configuration as get_trading_configuration answers it.
export interface GlobalTradingConfig {
  buy_amount_sol?: number;
  trading_mode?: string;
  trading_enabled?: boolean;
  manual_trades_auto_sell_enabled?: boolean;
  max_trades_per_token?: number;
  timeframe_mode?: string;
  timeframe_seconds?: number;
  [field: string]: unknown;
}

export interface StrategyParameters {
  entry_threshold?: number;
  custom_params?: Record<string, unknown>;
  [field: string]: unknown;
}

export interface TradingConfiguration {
  global_config?: GlobalTradingConfig;
  active_strategy?: string;
  strategy_configs?: Record<string, StrategyParameters>;
  available_strategies?: string[];
  [field: string]: unknown;
}
