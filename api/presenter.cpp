// The host's choice of presenter for the property forms.
#include "api/flavour.h"
#include "platform/presenter.h"

RP_EXPORT(void, SetFormPresenter)(RidgepakFormPresenter presenter, void* user) {
  rp::platform::set_form_presenter(presenter, user);
}
