#include "kovra-plugin/src/wasm/fuel.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include <wabt/binary-reader-ir.h>
#include <wabt/binary-reader.h>
#include <wabt/binary-writer.h>
#include <wabt/cast.h>
#include <wabt/error.h>
#include <wabt/feature.h>
#include <wabt/ir.h>
#include <wabt/stream.h>

namespace kovra::wasm::backend {

namespace {

// global.get c; i64.const cost; i64.sub; global.set c;
// global.get c; i64.const 0; i64.lt_s; if; global.get c; call refuel; global.set c; end
void charge(wabt::ExprList& body, std::uint64_t instructions, wabt::Index counter_index) {
  if (instructions == 0) {
    return;
  }
  const wabt::Var counter{counter_index, wabt::Location{}};
  wabt::ExprList expr;
  expr.push_back(std::make_unique<wabt::GlobalGetExpr>(counter));
  expr.push_back(std::make_unique<wabt::ConstExpr>(wabt::Const::I64(instructions * kFuelPerInstruction)));
  expr.push_back(std::make_unique<wabt::BinaryExpr>(wabt::Opcode::I64Sub));
  expr.push_back(std::make_unique<wabt::GlobalSetExpr>(counter));
  expr.push_back(std::make_unique<wabt::GlobalGetExpr>(counter));
  expr.push_back(std::make_unique<wabt::ConstExpr>(wabt::Const::I64(0)));
  expr.push_back(std::make_unique<wabt::CompareExpr>(wabt::Opcode::I64LtS));
  auto refill = std::make_unique<wabt::IfExpr>();
  refill->true_.exprs.push_back(std::make_unique<wabt::GlobalGetExpr>(counter));
  refill->true_.exprs.push_back(
      std::make_unique<wabt::CallExpr>(wabt::Var(wabt::Index{0}, wabt::Location())));
  refill->true_.exprs.push_back(std::make_unique<wabt::GlobalSetExpr>(counter));
  expr.push_back(std::move(refill));
  body.splice(body.begin(), expr);
}

// Charges each body for its own instructions (a nested block counts once here and charges its
// own body itself), so a loop pays for its body on every iteration.
void meter(wabt::ExprList& body, wabt::Index counter) {
  std::uint64_t count = 0;
  for (wabt::Expr& expr : body) {
    ++count;
    switch (expr.type()) {
    case wabt::ExprType::Block:
      meter(wabt::cast<wabt::BlockExpr>(&expr)->block.exprs, counter);
      break;
    case wabt::ExprType::Loop:
      meter(wabt::cast<wabt::LoopExpr>(&expr)->block.exprs, counter);
      break;
    case wabt::ExprType::If: {
      auto* branch = wabt::cast<wabt::IfExpr>(&expr);
      meter(branch->true_.exprs, counter);
      meter(branch->false_, counter);
      break;
    }
    default:
      break;
    }
  }
  charge(body, count, counter);
}

// The meter's import goes in front of every function, so each function index moves up by one.
void shift(wabt::Var& var) {
  var.set_index(var.index() + 1);
}

void shift_functions(wabt::ExprList& body) {
  for (wabt::Expr& expr : body) {
    switch (expr.type()) {
    case wabt::ExprType::Call:
      shift(wabt::cast<wabt::CallExpr>(&expr)->var);
      break;
    case wabt::ExprType::ReturnCall:
      shift(wabt::cast<wabt::ReturnCallExpr>(&expr)->var);
      break;
    case wabt::ExprType::RefFunc:
      shift(wabt::cast<wabt::RefFuncExpr>(&expr)->var);
      break;
    case wabt::ExprType::Block:
      shift_functions(wabt::cast<wabt::BlockExpr>(&expr)->block.exprs);
      break;
    case wabt::ExprType::Loop:
      shift_functions(wabt::cast<wabt::LoopExpr>(&expr)->block.exprs);
      break;
    case wabt::ExprType::If: {
      auto* branch = wabt::cast<wabt::IfExpr>(&expr);
      shift_functions(branch->true_.exprs);
      shift_functions(branch->false_);
      break;
    }
    default:
      break;
    }
  }
}

} // namespace

bool instrument_fuel(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                     Error& error) {
  wabt::Features features; // the module was validated already; here it is only read and written
  features.EnableAll();
  wabt::Errors errors;
  wabt::Module module;
  const wabt::ReadBinaryOptions options(features, nullptr, false, true, true);
  if (wabt::Failed(wabt::ReadBinaryIr("plugin.wasm", data, size, options, &errors, &module))) {
    error = Error::failure(errors.empty() ? std::string("modul nelze přečíst") : errors.front().message);
    return false;
  }
  for (const wabt::Import* import : module.imports) {
    if (import->module_name == kFuelModule) {
      error = Error::failure("modul nesmí importovat z „" + std::string(kFuelModule) + "“");
      return false;
    }
  }
  // As read from the binary every reference is an index (names are not read).
  for (wabt::Func* func : module.funcs) {
    shift_functions(func->exprs);
  }
  for (wabt::Global* global : module.globals) {
    shift_functions(global->init_expr);
  }
  for (wabt::ElemSegment* segment : module.elem_segments) {
    for (wabt::ExprList& expr : segment->elem_exprs) {
      shift_functions(expr);
    }
  }
  for (wabt::Export* exp : module.exports) {
    if (exp->kind == wabt::ExternalKind::Func) {
      shift(exp->var);
    }
  }
  for (wabt::Var* start : module.starts) {
    shift(*start);
  }

  auto type_field = std::make_unique<wabt::TypeModuleField>();
  auto type = std::make_unique<wabt::FuncType>();
  type->sig.param_types = {wabt::Type::I64};
  type->sig.result_types = {wabt::Type::I64};
  type_field->type = std::move(type);
  module.AppendField(std::move(type_field));
  const auto type_index = static_cast<wabt::Index>(module.types.size() - 1);

  auto counter = std::make_unique<wabt::GlobalModuleField>();
  counter->global.type = wabt::Type::I64;
  counter->global.mutable_ = true;
  counter->global.init_expr.push_back(std::make_unique<wabt::ConstExpr>(wabt::Const::I64(0)));
  module.AppendField(std::move(counter));
  const auto counter_index = static_cast<wabt::Index>(module.globals.size() - 1);

  for (std::size_t i = module.num_func_imports; i < module.funcs.size(); ++i) {
    meter(module.funcs[i]->exprs, counter_index);
  }

  auto import = std::make_unique<wabt::FuncImport>();
  import->module_name = kFuelModule;
  import->field_name = kFuelRefuel;
  import->func.decl.has_func_type = true;
  import->func.decl.type_var = wabt::Var(type_index, wabt::Location());
  import->func.decl.sig.param_types = {wabt::Type::I64};
  import->func.decl.sig.result_types = {wabt::Type::I64};
  module.AppendField(std::make_unique<wabt::ImportModuleField>(std::move(import)));
  // AppendField put the import last among the functions; it belongs first, where the shifted
  // indices expect it.
  std::rotate(module.funcs.begin(), module.funcs.end() - 1, module.funcs.end());
  std::rotate(module.imports.begin(), module.imports.end() - 1, module.imports.end());
  module.func_bindings.clear();

  wabt::MemoryStream stream;
  const wabt::WriteBinaryOptions write_options(features, true, false, false);
  if (wabt::Failed(wabt::WriteBinaryModule(&stream, &module, write_options))) {
    error = Error::failure("modul nelze zapsat");
    return false;
  }
  out = std::move(stream.output_buffer().data);
  return true;
}

} // namespace kovra::wasm::backend
