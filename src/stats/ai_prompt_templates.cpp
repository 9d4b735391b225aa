/*
 * Builds two JSON skeletons, a long one for the memecoin form and a short one for the summary
 * form, out of small helpers that return ordered JSON pieces. The two functions at the end
 * assemble them; the memecoin one also works in values from its caller: the global parameters, the
 * win rate and the average duration. Because the objects are nlohmann::ordered_json, members keep
 * the order in which they are first assigned, so the sequence of assignments below is the sequence
 * in the output. Apart from those caller values the content is fixed, and no state is kept between
 * calls.
 */
#include "stats/ai_prompt_templates.hpp"

#include <array>

namespace quorvel::stats {

using ojson = nlohmann::ordered_json;

namespace {

// The example half of a suggestion; the parameter's name and current value come from the caller at
// run time. The pointers refer to string literals, which live as long as the program, so the table
// can be constexpr.
struct GlobalExample {
  const char* recommended;
  const char* reason;
  const char* improvement;
  const char* category;
};

// In the order of the global parameters.
constexpr std::array<GlobalExample, 15> kGlobalExamples = {{
    {"0.001", "Faster inclusion during launches", "Fewer missed entries", "fees"},
    {"0.000005", "The base network fee rarely needs changing", "No extra cost", "fees"},
    {"3.0", "Tighter slippage limits losses on thin books", "Better fill prices", "execution"},
    {"8", "More parallel positions spread the risk", "More opportunities taken", "risk_management"},
    {"0.05", "Smaller positions limit the damage of a rug", "Lower loss per failed trade", "position_sizing"},
    {"25.0", "A tighter stop cuts dumps early", "Smaller average loss", "risk_management"},
    {"true", "Trailing keeps part of a pump", "More profit kept", "profit_protection"},
    {"15.0", "A shorter retrace exits before the dump", "Less profit given back", "profit_protection"},
    {"10.0", "Start trailing once a trade is safely green", "Earlier protection", "profit_protection"},
    {"true", "Leave when the token's score collapses", "Faster exits on weak tokens", "exit_strategy"},
    {"20", "Exit below this score", "Fewer late exits", "exit_strategy"},
    {"60", "Young tokens move the most", "Better token selection", "token_filtering"},
    {"100.0", "Take the whole position at a doubling", "Profits locked in", "profit_taking"},
    {"15000", "Deeper pools are harder to drain", "Fewer rugs", "token_filtering"},
    {"2.0", "Buy only under clear buying pressure", "Higher win rate", "token_filtering"},
}};

// Gives the shape shared by the entries of the global parameter list. The strings are copied into
// the JSON, so the arguments need not outlive the call.
ojson suggestion(const std::string& parameter, const std::string& current, const char* recommended,
                 const char* reason, const char* improvement, const char* category) {
  // Starts as null and becomes an object at the first operator[] with a key, as do the other
  // objects built this way below.
  ojson o;
  o["parameter"] = parameter;
  o["current_value"] = current;
  o["recommended_value"] = recommended;
  o["reason"] = reason;
  o["expected_improvement"] = improvement;
  o["category"] = category;
  return o;
}

// Starts from an explicit array, so an empty list would give [] and not null.
ojson texts(std::initializer_list<const char*> items) {
  ojson list = ojson::array();
  for (const char* item : items) list.push_back(item);
  return list;
}

// Returns an object with three arrays. The global one grows with the caller's list, while the
// strategy and risk arrays hold one example entry each to show the shape.
ojson memecoin_strategy_analysis(const CurrentValues& globals) {
  ojson global = ojson::array();
  // Pairs parameters with examples by position, not by name. A parameter inserted or moved in the
  // caller's list needs the same change in kGlobalExamples, or its entry shows the advice meant
  // for a neighbour. The loop ends with the shorter list: with 12 parameters the last three
  // examples go unused, and with 17 the last two parameters get no entry here.
  for (std::size_t i = 0; i < globals.size() && i < kGlobalExamples.size(); ++i) {
    const GlobalExample& e = kGlobalExamples[i];
    global.push_back(suggestion(globals[i].first, globals[i].second, e.recommended, e.reason, e.improvement,
                                e.category));
  }
  // This entry and the next two follow whatever the loop added, so 15 parameters give 18 entries
  // and an empty list still gives three. Their current value is a descriptive phrase, as no figure
  // for them is taken from the caller.
  global.push_back(suggestion("min_liquidity_usd", "Extract from strategy configs", "15000",
                              "Filter out pools that can be drained", "Fewer rugs", "token_filtering"));
  global.push_back(suggestion("min_buy_sell_ratio_1m", "Extract from strategy configs", "2.0",
                              "Require buyers to outnumber sellers", "Higher win rate", "token_filtering"));
  global.push_back(suggestion("stop_loss_pct", "Current stop loss", "12%", "Memecoin dumps rarely recover",
                              "Smaller losses", "risk_management"));

  // Built by hand because a strategy entry carries strategy_name ahead of the six members that
  // suggestion() writes.
  ojson strategy;
  strategy["strategy_name"] = "Strategy name";
  strategy["parameter"] = "entry_threshold";
  strategy["current_value"] = "Current threshold";
  strategy["recommended_value"] = "75";
  strategy["reason"] = "Higher thresholds skip weak tokens";
  strategy["expected_improvement"] = "Higher win rate";
  strategy["category"] = "entry_logic";

  // Risk entries have their own shape: a risk factor with a current and a recommended approach in
  // place of a parameter and its values, and no category.
  ojson risk;
  risk["risk_factor"] = "position_sizing";
  risk["current_approach"] = "Fixed size per trade";
  risk["recommended_approach"] = "Smaller size on riskier tokens";
  risk["reason"] = "Rugs take the whole position";
  risk["expected_improvement"] = "Lower drawdown";

  ojson analysis;
  // The parts are moved in, which leaves the locals null, so anything still needed from them has
  // to be read before this point.
  analysis["global_parameters"] = std::move(global);
  // ojson::array makes the one-element list explicit, so the entry surely sits inside an array
  // rather than depending on how a bare brace list is read.
  analysis["strategy_parameters"] = ojson::array({std::move(strategy)});
  analysis["risk_assessment"] = ojson::array({std::move(risk)});
  return analysis;
}

// Selection criteria name their subject under "criterion" and have no category. The current value
// is the same phrase in each entry, since no figure is passed in.
ojson criterion(const char* name, const char* recommended, const char* reason, const char* improvement) {
  ojson o;
  o["criterion"] = name;
  o["current_value"] = "Current value";
  o["recommended_value"] = recommended;
  o["reason"] = reason;
  o["expected_improvement"] = improvement;
  return o;
}

// Indicators give a range instead of a current and a recommended value. The range is free text
// with its unit inside, such as "2-8 tx/min".
ojson indicator(const char* metric, const char* range, const char* importance, const char* reason) {
  ojson o;
  o["metric"] = metric;
  o["recommended_range"] = range;
  o["importance"] = importance;
  o["reason"] = reason;
  return o;
}

// Both templates use this block, so a change here alters both answer forms.
ojson performance_summary() {
  ojson o;
  o["overall_rating"] = "Good/Moderate/Poor";
  o["key_strengths"] = texts({"Strength 1", "Strength 2"});
  o["main_weaknesses"] = texts({"Weakness 1", "Weakness 2"});
  o["immediate_actions"] = texts({"Action 1", "Action 2"});
  // Stored as a JSON number, so it prints as 85 without quotes, unlike the text members around it.
  o["confidence_level"] = 85;
  return o;
}

// One step of the roadmap. The three phases differ in timeframe and complexity alone; their
// actions and impact are the same wording.
ojson phase(const char* timeframe, const char* complexity) {
  ojson o;
  o["timeframe"] = timeframe;
  o["actions"] = texts({"Action 1", "Action 2"});
  o["expected_impact"] = "Expected impact";
  o["complexity"] = complexity;
  return o;
}

// Both arguments are expected as formatted numbers without a unit, because the unit is appended
// here: "42.5" becomes "42.5%" and "12" becomes "12 minutes". An argument that brought its own
// unit would show it twice.
ojson comprehensive_report(const std::string& win_rate, const std::string& avg_duration) {
  ojson summary;
  summary["current_performance_grade"] = "Grade";
  summary["optimization_potential"] = "High/Medium/Low";
  summary["expected_improvement_timeline"] = "2-4 weeks";
  summary["priority_level"] = "High/Medium/Low";
  // A fixed example number; it does not follow the count of parameters passed to the template.
  summary["total_recommendations"] = 15;
  summary["implementation_complexity"] = "Simple/Moderate/Complex";

  ojson current;
  current["monthly_roi"] = "Current monthly ROI";
  current["win_rate"] = win_rate + "%";
  current["avg_trade_duration"] = avg_duration + " minutes";
  current["profit_factor"] = "Current profit factor";
  current["max_drawdown"] = "Current max drawdown";
  current["sharpe_ratio"] = "Current Sharpe ratio";
  // Mirrors the members of current in the same order under a projected_ prefix, so a metric added
  // to one belongs in the other. The duration is the one name that differs further:
  // avg_trade_duration becomes projected_avg_duration.
  ojson projected;
  projected["projected_monthly_roi"] = "Projected monthly ROI";
  projected["projected_win_rate"] = "Projected win rate";
  projected["projected_avg_duration"] = "Projected duration";
  projected["projected_profit_factor"] = "Projected profit factor";
  projected["projected_max_drawdown"] = "Projected max drawdown";
  projected["projected_sharpe_ratio"] = "Projected Sharpe ratio";
  ojson improvement;
  improvement["roi_improvement"] = "ROI change";
  improvement["risk_reduction"] = "Risk change";
  improvement["efficiency_gains"] = "Efficiency change";
  improvement["cost_savings"] = "Fee savings";
  ojson impact;
  impact["current_metrics"] = std::move(current);
  impact["projected_metrics_after_changes"] = std::move(projected);
  impact["improvement_summary"] = std::move(improvement);

  ojson roadmap;
  roadmap["phase_1_immediate"] = phase("1-3 days", "Simple");
  roadmap["phase_2_optimization"] = phase("1-2 weeks", "Moderate");
  roadmap["phase_3_advanced"] = phase("2-4 weeks", "Complex");

  ojson risk;
  risk["implementation_risks"] = texts({"Risk 1", "Risk 2"});
  risk["mitigation_strategies"] = texts({"Mitigation 1", "Mitigation 2"});
  risk["rollback_plan"] = "How to return to the current settings";
  risk["monitoring_requirements"] = texts({"What to watch 1", "What to watch 2"});

  ojson now;
  now["trades_per_month"] = "Trades per month";
  now["avg_profit_per_trade"] = "Average profit per trade";
  now["monthly_fees"] = "Monthly fees";
  now["net_monthly_return"] = "Net monthly return";
  // Repeats the members of now one for one with an estimated_ prefix; keep the two in step.
  ojson later;
  later["estimated_trades_per_month"] = "Estimated trades per month";
  later["estimated_avg_profit_per_trade"] = "Estimated average profit per trade";
  later["estimated_monthly_fees"] = "Estimated monthly fees";
  later["estimated_net_monthly_return"] = "Estimated net monthly return";
  ojson annual;
  annual["additional_annual_profit"] = "Additional profit per year";
  annual["roi_on_optimization_effort"] = "Return on the effort";
  annual["break_even_timeline"] = "Break-even time";
  ojson financial;
  financial["current_monthly_performance"] = std::move(now);
  financial["projected_monthly_performance"] = std::move(later);
  financial["annual_impact"] = std::move(annual);

  ojson schedule;
  schedule["daily_checks"] = texts({"Daily check 1", "Daily check 2"});
  schedule["weekly_reviews"] = texts({"Weekly review 1", "Weekly review 2"});
  schedule["monthly_analysis"] = texts({"Monthly analysis 1", "Monthly analysis 2"});
  ojson dashboard;
  dashboard["key_metrics_to_track"] = texts({"Win rate", "Average profit", "Drawdown", "Fees", "Trade duration"});
  dashboard["success_indicators"] = texts({"Higher win rate", "Smaller losses", "Lower fees", "Steadier curve"});
  dashboard["review_schedule"] = std::move(schedule);

  ojson conclusion;
  conclusion["summary"] = "Summary";
  conclusion["next_steps"] = "Next steps";
  conclusion["long_term_vision"] = "Long-term vision";
  conclusion["support_needs"] = "Support needs";

  ojson report;
  // These lines, not the order in which the parts were built above, set the order of the report's
  // sections.
  report["executive_summary"] = std::move(summary);
  report["impact_analysis"] = std::move(impact);
  report["implementation_roadmap"] = std::move(roadmap);
  // The same key also appears under strategy_analysis in another shape: an array of entries there,
  // an object with lists and a rollback plan here. Code that reads an answer has to tell them
  // apart by their parent.
  report["risk_assessment"] = std::move(risk);
  report["financial_projections"] = std::move(financial);
  report["monitoring_dashboard"] = std::move(dashboard);
  report["conclusion"] = std::move(conclusion);
  return report;
}

}  // namespace

// Passes globals on to the strategy analysis and the two texts on to the report without checking
// them, so their formatting is up to the caller.
ojson memecoin_answer_template(const CurrentValues& globals, const std::string& win_rate,
                               const std::string& avg_duration) {
  ojson execution;
  execution["parameter"] = "slippage_percentage";
  execution["current_value"] = "Current slippage";
  execution["recommended_value"] = "3%";
  execution["reason"] = "Tighter slippage limits losses on thin books";
  execution["expected_improvement"] = "Better fill prices";

  ojson answer;
  answer["strategy_analysis"] = memecoin_strategy_analysis(globals);
  // Indexing twice creates the outer object on the way, since token_filtering does not exist yet.
  // The two sections after it are wrapped in the same manner.
  answer["token_filtering"]["selection_criteria"] = ojson::array(
      {criterion("age_limit_hours", "24", "Older tokens have lost their momentum", "Better token selection"),
       criterion("volume_threshold_1h", "50000", "Volume shows real interest", "Fewer dead tokens")});
  answer["trading_execution"]["execution_parameters"] = ojson::array({std::move(execution)});
  answer["token_metrics"]["key_indicators"] = ojson::array(
      {indicator("liquidity_threshold", "20000-80000 USD", "Critical", "Thin pools are easy to drain")});
  answer["performance_summary"] = performance_summary();
  answer["comprehensive_report"] = comprehensive_report(win_rate, avg_duration);
  return answer;
}

// Takes no arguments, so each call gives the same content; current values such as "0.65" are
// examples and not the user's settings.
ojson summary_answer_template() {
  ojson global;
  global["parameter"] = "priority_fee_sol";
  global["current_value"] = "Current value";
  global["recommended_value"] = "0.001";
  global["reason"] = "Faster inclusion";
  global["expected_improvement"] = "Fewer missed entries";
  global["category"] = "fees";
  ojson strategy;
  strategy["strategy_name"] = "Strategy name";
  strategy["parameter"] = "entry_threshold";
  strategy["current_value"] = "0.65";
  strategy["recommended_value"] = "0.70";
  strategy["reason"] = "Skip weaker signals";
  strategy["expected_improvement"] = "+15% win rate";
  strategy["category"] = "entry_logic";
  ojson risk;
  risk["parameter"] = "position_size";
  risk["current_value"] = "1.0 SOL";
  risk["recommended_value"] = "0.5 SOL";
  risk["reason"] = "Smaller positions limit the damage of a loss";
  risk["expected_improvement"] = "-30% drawdown";

  ojson answer;
  // The first access creates strategy_analysis and the next two find it again, so the three arrays
  // end up in one object. The third is called risk_parameters here, whereas the memecoin form has
  // risk_assessment.
  answer["strategy_analysis"]["global_parameters"] = ojson::array({std::move(global)});
  answer["strategy_analysis"]["strategy_parameters"] = ojson::array({std::move(strategy)});
  answer["strategy_analysis"]["risk_parameters"] = ojson::array({std::move(risk)});
  answer["token_metrics"]["key_indicators"] = ojson::array(
      {indicator("liquidity_threshold", "15000-50000 USD", "Critical", "Thin pools are easy to drain"),
       indicator("holder_count", "200-800", "High", "Many holders spread the supply"),
       indicator("transaction_velocity", "2-8 tx/min", "Medium", "Steady trading shows real interest")});
  answer["performance_summary"] = performance_summary();
  return answer;
}

}  // namespace quorvel::stats
