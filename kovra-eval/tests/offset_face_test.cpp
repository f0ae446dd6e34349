// The offset-face step through the document: a plain face moved by a distance against the
// volume it adds, the zero distance, and a modelled M10 thread rebuilt when its faces move: a
// lower flank offset twice keeps the offsets adding up, a crest changes the face radius, and a
// selection mixing thread faces with other faces is refused.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "kovra-eval/src/steps/offset_face.hpp"
#include "kovra-eval/src/steps/thread.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-eval/tests/modify_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-occt/src/modify/modify.hpp"

namespace kovra::eval {
namespace {

using test::box_primitive;
using test::Design;
using test::face_towards;
using test::volume_of;

doc::OffsetFace offset(std::vector<doc::TopoRef> faces, const char* distance) {
  return doc::OffsetFace{std::move(faces), distance};
}

TEST(OffsetFace, APlainFace) {
  Design d;
  const doc::StepId box = d.add(box_primitive("10", "10", "10"));
  const doc::TopoRef top = face_towards(*d.body({box, 0}), {0, 0, 1});
  struct Case {
    const char* distance;
    double volume;
  };
  for (const Case& c : {Case{"2", 1200}, Case{"-2.5", 750}}) {
    SCOPED_TRACE(c.distance);
    const doc::StepId id = d.add(offset({top}, c.distance));
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    const doc::COutPtr out = d.result(id);
    ASSERT_EQ(out->bodies.size(), 1u);
    EXPECT_EQ(out->bodies[0].key, (doc::BodyId{box, 0}));
    EXPECT_EQ(out->bodies[0].name, "Těleso1");
    EXPECT_NEAR(volume_of(out->bodies[0]), c.volume, 1e-6);
    EXPECT_EQ(out->extra, nullptr);
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }
  const doc::StepId zero = d.add(offset({top}, "0"));
  EXPECT_NE(d.said(zero).find("nulové odsazení"), std::string::npos) << d.said(zero);
}

// An M10 modelled thread over the whole side of a d10 × 4 cylinder (steps 1 and 2); short, since
// every rebuild of a thread cuts its whole helix again.
struct Threaded : Design {
  Threaded() {
    doc::Primitive p;
    p.shape = doc::PrimCylinder{"10", "2"};
    p.plane = doc::OriginPlane::xy;
    p.offset = {"0", "0", "0"};
    EXPECT_EQ(add(p), 1u);
    doc::Thread t;
    t.face = test::curved_face(*body({1, 0}));
    t.size = "10";
    t.pitch = "0";
    t.modeled = true;
    t.full_length = true;
    t.offset = "0";
    t.length = "0";
    EXPECT_EQ(add(t), 2u);
    EXPECT_EQ(status(2).kind, doc::StepStatus::Kind::Done) << said(2);
  }
  // The thread's faces of the role on the body as it is now.
  [[nodiscard]] std::vector<doc::TopoRef> faces_of_role(const std::string& role) const {
    std::vector<doc::TopoRef> out;
    const doc::CBody& b = *body({1, 0});
    for (const doc::NamedElem& e : b.elements->faces)
      if (std::get<doc::FaceName>(e.name).role == role)
        out.push_back(doc::TopoRef{b.key, e.name, e.hint});
    EXPECT_FALSE(out.empty()) << role;
    return out;
  }
  [[nodiscard]] const ThreadInfo& info(doc::StepId id) const {
    const ThreadInfo* i = step_output_thread_info(*result(id));
    EXPECT_NE(i, nullptr);
    return *i;
  }
};

// Each offset rebuilds the whole thread, which takes the kernel seconds: the slowest test here.
TEST(OffsetFace, ALowerFlankTwice) {
  Threaded d;
  const ThreadGeom before = d.info(2).geometry;
  const doc::StepId first = d.add(offset(d.faces_of_role("thread_flank_lo"), "0.1"));
  ASSERT_EQ(d.status(first).kind, doc::StepStatus::Kind::Done) << d.said(first);
  EXPECT_NEAR(d.info(first).geometry.edge_offsets[0], -0.1, 1e-12);
  const doc::StepId second = d.add(offset(d.faces_of_role("thread_flank_lo"), "0.1"));
  ASSERT_EQ(d.status(second).kind, doc::StepStatus::Kind::Done) << d.said(second);
  const ThreadInfo& info = d.info(second);
  EXPECT_NEAR(info.geometry.edge_offsets[0], -0.2, 1e-12);
  for (std::size_t k : {1u, 2u, 3u})
    EXPECT_EQ(info.geometry.edge_offsets[k], before.edge_offsets[k]) << k;
  EXPECT_EQ(info.geometry.face_radius, before.face_radius);
  EXPECT_EQ(info.designation, d.info(2).designation);
  EXPECT_TRUE(info.modeled);
  const doc::CBody& body = *d.body({1, 0});
  EXPECT_EQ(body.name, "Těleso1");
  // The flank faces are the thread's again, so the thread tools keep seeing it.
  EXPECT_FALSE(d.faces_of_role("thread_flank_lo").empty());
}

TEST(OffsetFace, TheCrestMovesTheFaceRadius) {
  Threaded d;
  const ThreadGeom before = d.info(2).geometry;
  ASSERT_FALSE(before.internal);
  const doc::StepId id = d.add(offset(d.faces_of_role("thread_crest"), "-0.1"));
  ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
  const ThreadGeom& after = d.info(id).geometry;
  EXPECT_NEAR(after.face_radius, before.face_radius - 0.1, 1e-12);
  EXPECT_EQ(after.edge_offsets, before.edge_offsets);
}

TEST(OffsetFace, ThreadFacesMixedWithOthers) {
  Threaded d;
  std::vector<doc::TopoRef> faces = d.faces_of_role("thread_flank_lo");
  faces.push_back(face_towards(*d.body({1, 0}), {0, 0, 1}));
  const doc::StepId id = d.add(offset(faces, "0.1"));
  EXPECT_EQ(d.said(id), "chyba: závit se odsazuje sám: odeber z výběru plochy mimo závit (nebo jiný závit)");
}

// The checks before a rebuild, asked of the step alone so no rebuild runs: without the thread
// step's output the thread cannot be found; a cancelled recompute stops before the kernel work.
TEST(OffsetFace, ThreadChecksBeforeTheRebuild) {
  Threaded d;
  const doc::OffsetFace step = offset(d.faces_of_role("thread_flank_lo"), "0.1");
  {
    test::StepUnderTest s(step, 5);
    s.add_input(*d.body({1, 0}));
    const auto out = eval_offset_face_step(StepEnv{}, s.ctx(), s.step.kind);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "závit těchto ploch nejde dohledat");
  }
  {
    test::StepUnderTest s(step, 5);
    s.add_input(*d.body({1, 0}));
    s.outputs[2] = d.result(2);
    s.progress = std::make_shared<doc::RecomputeProgress>();
    s.progress->cancel = 1;
    doc::EvalContext ctx = s.ctx();
    ctx.input_steps.insert(2);
    const auto out = eval_offset_face_step(StepEnv{}, ctx, s.step.kind);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Přepočet zrušen");
  }
}

} // namespace
} // namespace kovra::eval
