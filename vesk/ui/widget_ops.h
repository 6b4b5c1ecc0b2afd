#pragma once
// The one table of the Widget interface: its 125 operations in their fixed order. Everything
// that depends on the order (the virtual declarations, the operation names, the position
// enumeration) is generated from this list, so the order cannot drift.
//
// X(position, name, result, (parameters), qualifier, kind)
//   qualifier: CONST or MUT; kind: DEFAULT (Widget supplies the default) or REQUIRED (every
//   widget type writes it).

#define VESK_WIDGET_OPERATIONS(X)                                                                       \
  /* Subtree gathering */                                                                               \
  X(0, subtree_list_0, std::vector<PlatformRecord>, (const RecordQuery& query), CONST, DEFAULT)          \
  X(1, subtree_texts_1, std::vector<std::string>, (), MUT, DEFAULT)                                     \
  X(2, subtree_list_2, std::vector<PlatformRecord>, (), MUT, DEFAULT)                                   \
  X(3, enum_query_3, PlatformEnum, (), CONST, DEFAULT)                                                  \
  X(4, any_child_4, bool, (), CONST, DEFAULT)                                                           \
  X(5, subtree_list_5, std::vector<PlatformRecord>, (), MUT, DEFAULT)                                   \
  X(6, subtree_list_6, std::vector<PlatformRecord>, (), MUT, DEFAULT)                                   \
  X(7, optional_query_7, std::optional<PlatformValue>, (), CONST, DEFAULT)                              \
  X(8, find_first_8, std::optional<PlatformRecord>, (const FindRequest& request), MUT, DEFAULT)         \
  /* Optional views */                                                                                  \
  X(9, view_9, const PlatformView*, (), CONST, DEFAULT)                                                 \
  X(10, view_10, const PlatformView*, (), CONST, DEFAULT)                                               \
  X(11, view_11, const PlatformView*, (), CONST, DEFAULT)                                               \
  X(12, view_12, const PlatformView*, (), CONST, DEFAULT)                                               \
  X(13, view_13, const PlatformView*, (), CONST, DEFAULT)                                               \
  X(14, view_14, const PlatformView*, (), CONST, DEFAULT)                                               \
  X(15, player_host_view, const PlayerHostView*, (), CONST, DEFAULT)                                    \
  X(16, player_host_view_mut, PlayerHostView*, (), MUT, DEFAULT)                                        \
  X(17, view_17, const PlatformView*, (), CONST, DEFAULT)                                               \
  X(18, view_18, const PlatformView*, (), CONST, DEFAULT)                                               \
  /* Notifications, frame cycle and tree access */                                                      \
  X(19, notify_byte_19, void, (std::uint8_t value), MUT, DEFAULT)                                       \
  X(20, notify_value_20, void, (SmallValue value), MUT, DEFAULT)                                        \
  X(21, sync, void, (State & state, SyncCtx & ctx), MUT, DEFAULT)                                       \
  X(22, view_22, const PlatformView*, (), CONST, DEFAULT)                                               \
  X(23, view_23, const PlatformView*, (), CONST, DEFAULT)                                               \
  X(24, update, bool, (UpdateCtx & ctx), MUT, DEFAULT)                                                  \
  X(25, build_layout, layout::NodeId, (LayoutCtx & ctx), MUT, REQUIRED)                                 \
  X(26, measure, layout::Size<float>,                                                                   \
    (layout::KnownSize known, layout::Size<layout::AvailableSpace> available, LayoutCtx & ctx), MUT,     \
    DEFAULT)                                                                                            \
  X(27, flag_27, bool, (), CONST, DEFAULT)                                                              \
  X(28, optional_record_28, std::optional<PlatformRecord>, (), CONST, DEFAULT)                          \
  X(29, flag_29, bool, (), CONST, DEFAULT)                                                              \
  X(30, apply_layout, void, (const layout::Tree& tree, layout::NodeId node, double x, double y), MUT,   \
    REQUIRED)                                                                                           \
  X(31, draw, void,                                                                                     \
    (Scene & scene, const Theme& theme, TextRenderer& text, State& state, const DrawCtx& ctx), MUT,     \
    REQUIRED)                                                                                           \
  X(32, handle_event, void, (Event & event, const EventCtx& ctx), MUT, DEFAULT)                         \
  X(33, hook_33, void, (), MUT, DEFAULT)                                                                \
  X(34, children, std::vector<const Widget*>, (), CONST, DEFAULT)                                       \
  X(35, for_each_child, void, (ChildVisitor visit), CONST, DEFAULT)                                     \
  X(36, children_mut, std::vector<Widget*>, (), MUT, DEFAULT)                                           \
  /* Identity, geometry and hit testing */                                                              \
  X(37, operation_kinds, std::span<const std::string_view>, (), CONST, DEFAULT)                         \
  X(38, subtree_operation_kinds, std::set<std::string>, (), CONST, DEFAULT)                             \
  X(39, type_name, std::string_view, (), CONST, REQUIRED)                                               \
  X(40, widget_id, std::optional<std::string_view>, (), CONST, DEFAULT)                                 \
  X(41, any_view, AnyRef, (), MUT, DEFAULT)                                                             \
  X(42, reveal_descendant, bool, (std::string_view key), MUT, DEFAULT)                                  \
  X(43, list_43, std::vector<PlatformRecord>, (), CONST, DEFAULT)                                       \
  X(44, bounds, Rect, (), CONST, REQUIRED)                                                              \
  X(45, child_clip_rect, std::optional<Rect>, (), CONST, DEFAULT)                                       \
  X(46, first_child_record_46, std::optional<PlatformRecord>, (), MUT, DEFAULT)                         \
  X(47, cursor_shape, std::optional<CursorShape>, (double x, double y), CONST, DEFAULT)                 \
  X(48, tooltip, std::optional<std::string_view>, (), CONST, DEFAULT)                                   \
  X(49, tooltip_at, std::optional<Tooltip>, (double x, double y), CONST, DEFAULT)                       \
  /* Focus and text input */                                                                            \
  X(50, is_focusable, bool, (), CONST, DEFAULT)                                                         \
  X(51, set_focus, void, (bool focused), MUT, DEFAULT)                                                  \
  X(52, is_focused, bool, (), CONST, DEFAULT)                                                           \
  X(53, flag_53, bool, (), CONST, DEFAULT)                                                              \
  X(54, ime_cursor_rect, std::optional<Rect>, (), CONST, DEFAULT)                                       \
  X(55, flag_55, bool, (), CONST, DEFAULT)                                                              \
  /* Accessibility and actions */                                                                       \
  X(56, accessibility, std::optional<AccessNode>, (), CONST, DEFAULT)                                   \
  X(57, enum_query_57, PlatformEnum, (), CONST, DEFAULT)                                                \
  X(58, flag_58, bool, (), CONST, DEFAULT)                                                              \
  X(59, flag_59, bool, (), CONST, DEFAULT)                                                              \
  X(60, optional_query_60, std::optional<PlatformValue>, (), CONST, DEFAULT)                            \
  X(61, perform_action, bool, (AccessAction action, const ActionData& data, const EventCtx& ctx), MUT,  \
    DEFAULT)                                                                                            \
  X(62, perform_action_with, bool,                                                                      \
    (AccessAction action, const PlatformValue& extra, const ActionData& data, const EventCtx& ctx), MUT, \
    DEFAULT)                                                                                            \
  X(63, key_action_handler, bool,                                                                       \
    (std::string_view name, AccessAction action, const ActionData& data, const EventCtx& ctx), MUT,     \
    DEFAULT)                                                                                            \
  X(64, flag_64, bool, (), CONST, DEFAULT)                                                              \
  X(65, optional_kind_65, std::optional<std::uint8_t>, (), CONST, DEFAULT)                              \
  X(66, flag_66, bool, (), CONST, DEFAULT)                                                              \
  X(67, flag_67, bool, (), CONST, DEFAULT)                                                              \
  /* Control invocations */                                                                             \
  X(68, needs_commit, bool, (), CONST, DEFAULT)                                                         \
  X(69, first_child_record_69, std::optional<PlatformRecord>, (), MUT, DEFAULT)                         \
  X(70, take_control_invocation, std::optional<ControlInvocation>, (), MUT, DEFAULT)                    \
  X(71, notify_pair_71, void, (PlatformValue first, PlatformValue second), MUT, DEFAULT)                \
  X(72, control_action_bindings, std::vector<ControlBindingMetadata>, (), CONST, DEFAULT)               \
  X(73, refresh_control_action_availability, void, (const AvailabilityCtx& ctx), MUT, DEFAULT)          \
  X(74, reset_74, void, (), MUT, DEFAULT)                                                               \
  /* State, presence and permissions */                                                                 \
  X(75, get_state, std::optional<SavedState>, (), CONST, DEFAULT)                                       \
  X(76, set_state, void, (const SavedState& state), MUT, DEFAULT)                                       \
  X(77, text_review, std::optional<TextReview>, (), CONST, DEFAULT)                                     \
  X(78, hook_78, void, (), MUT, DEFAULT)                                                                \
  X(79, any_child_79, bool, (std::uint8_t value, PlatformValue first, PlatformValue second), MUT,       \
    DEFAULT)                                                                                            \
  X(80, flag_80, bool, (), CONST, DEFAULT)                                                              \
  X(81, optional_query_81, std::optional<PlatformValue>, (), CONST, DEFAULT)                            \
  X(82, optional_query_82, std::optional<PlatformValue>, (), CONST, DEFAULT)                            \
  X(83, hook_83, void, (), MUT, DEFAULT)                                                                \
  X(84, optional_query_84, std::optional<PlatformValue>, (), CONST, DEFAULT)                            \
  X(85, notify_byte_85, void, (std::uint8_t value), MUT, DEFAULT)                                       \
  X(86, hook_86, void, (), MUT, DEFAULT)                                                                \
  X(87, presence_key, std::optional<PresenceKey>, (), CONST, DEFAULT)                                   \
  X(88, optional_query_88, std::optional<PlatformValue>, (), CONST, DEFAULT)                            \
  X(89, needs_idle_sync, bool, (), CONST, DEFAULT)                                                      \
  X(90, permission_scope, std::optional<PermissionScope>, (), CONST, DEFAULT)                           \
  /* Action registry and operation execution */                                                        \
  X(91, action_resources, std::vector<std::shared_ptr<vesk_actions::Resource>>, (), CONST, DEFAULT)     \
  X(92, optional_query_92, std::optional<PlatformValue>, (), CONST, DEFAULT)                            \
  X(93, optional_query_93, std::optional<PlatformValue>, (), CONST, DEFAULT)                            \
  X(94, optional_query_94, std::optional<PlatformValue>, (), CONST, DEFAULT)                            \
  X(95, optional_query_95, std::optional<PlatformValue>, (), CONST, DEFAULT)                            \
  X(96, search_providers, std::vector<std::shared_ptr<vesk_actions::SearchProvider>>, (), CONST,        \
    DEFAULT)                                                                                            \
  X(97, hook_97, void, (), MUT, DEFAULT)                                                                \
  X(98, take_host_pending, std::optional<PendingHeads>, (), MUT, DEFAULT)                               \
  X(99, hook_99, void, (), MUT, DEFAULT)                                                                \
  X(100, enum_query_100, PlatformEnum, (), CONST, DEFAULT)                                              \
  X(101, any_child_101, bool, (std::uint8_t value), MUT, DEFAULT)                                       \
  X(102, flag_102, bool, (), CONST, DEFAULT)                                                            \
  X(103, execute_operation, OperationAnswer, (std::uint8_t contract, const EncodedAction& action), MUT, \
    DEFAULT)                                                                                            \
  X(104, run_own_operation, OperationOutcome, (std::uint8_t contract, const EncodedAction& action),     \
    MUT, DEFAULT)                                                                                       \
  X(105, dispatch_operation, OperationOutcome,                                                          \
    (DispatchCtx & ctx, std::uint8_t contract, const EncodedAction& action), MUT, DEFAULT)              \
  X(106, dispatch_operation_again, OperationOutcome,                                                    \
    (DispatchCtx & ctx, std::uint8_t contract, const EncodedAction& action), MUT, DEFAULT)              \
  X(107, first_child_answer_107, std::optional<PlatformRecord>,                                         \
    (DispatchCtx & ctx, std::uint8_t value, PlatformValue first, PlatformValue second), MUT, DEFAULT)   \
  X(108, flag_108, bool, (), CONST, DEFAULT)                                                            \
  X(109, consume_109, void, (ConsumedValue value), MUT, DEFAULT)                                        \
  /* Pointer, animation, dirtiness and damage */                                                        \
  X(110, wants_pointer_capture, bool, (), CONST, DEFAULT)                                               \
  X(111, is_overlay, bool, (), CONST, DEFAULT)                                                          \
  X(112, needs_animation_frame, bool, (), CONST, DEFAULT)                                               \
  X(113, next_wake_deadline, std::optional<Instant>, (), CONST, DEFAULT)                                \
  X(114, first_child_record_114, std::optional<PlatformRecord>, (), CONST, DEFAULT)                     \
  X(115, take_structure_dirty, bool, (), MUT, DEFAULT)                                                  \
  X(116, any_child_all_116, bool, (), CONST, DEFAULT)                                                   \
  X(117, needs_redraw, bool, (), CONST, DEFAULT)                                                        \
  X(118, collect_damage, void, (std::vector<Rect> & damage), CONST, DEFAULT)                            \
  X(119, mark_drawn, void, (), MUT, DEFAULT)                                                            \
  X(120, notify_120, void, (), MUT, DEFAULT)                                                            \
  X(121, is_layout_dirty, bool, (), CONST, DEFAULT)                                                     \
  X(122, layout_needs_measure, bool, (), CONST, DEFAULT)                                                \
  X(123, draw_with_presence, void,                                                                      \
    (Scene & scene, const Theme& theme, TextRenderer& text, State& state, const DrawCtx& ctx), MUT,     \
    DEFAULT)                                                                                            \
  X(124, draw_overlay, void,                                                                            \
    (Scene & scene, const Affine& transform, const Theme& theme, TextRenderer& text), MUT, DEFAULT)
